#!/bin/sh
# Runs a Windows program under Wine: run-under-wine.sh PREFIX [PROGRAM ARGS...]
# The prefix is made on first use, once, however many tests start at a time;
# without a program the prefix is only made.
# Needs no display and no input: no dialog can wait for anyone.
set -eu
prefix=$1
shift
case "$prefix" in /*) ;; *) prefix=$PWD/$prefix ;; esac  # Wine takes absolute ones only
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -e "$prefix/.ready" ]; then
    (
        flock 9
        if [ ! -e "$prefix/.ready" ]; then
            wineboot --init </dev/null >"$prefix.log" 2>&1 \
                || { cat "$prefix.log" >&2; exit 1; }
            wineserver -w
            touch "$prefix/.ready"
        fi
    ) 9>"$prefix.lock"
fi
[ "$#" -gt 0 ] || exit 0
exec wine "$@" </dev/null
