#!/bin/sh
# Runs a Windows program under Wine: run-under-wine.sh PREFIX [PROGRAM ARGS...]
# The prefix is made on first use, once, however many tests start at a time;
# without a program the prefix is only made.
# Needs no display and no input: no dialog can wait for anyone.
#
# A program's crash is its status, whatever the machine's load: an
# unhandled exception ends it with the exception's code (status 5 for an
# access violation); one that Wine cannot even deliver (no stack left) ends
# a 32-bit program with SIGSEGV. A 64-bit program runs through Debian's
# 32-bit loader and a 32-bit start.exe, which reports status 0 for it then
# (its own loader, wine64, reported such crashes, but now and then also
# failed a program that had not crashed).
set -eu
prefix=$1
shift
case "$prefix" in /*) ;; *) prefix=$PWD/$prefix ;; esac  # Wine takes absolute ones only
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers, no desktop menu entries. No debugger: winedbg
# attaching to a crashed program and ending it races with the program's own
# end, and gave some crashed programs status 0.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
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

# One server for the programs of a run. The one Wine starts by itself
# (Debian's with -p0) ends the moment its last program does, and a program
# starting just then fails in Wine's start-up ("wine client error:0:
# recvmsg: Connection reset by peer"), as tests on a busy machine do. This
# one stays a minute after the last program; while a server runs, starting
# another does nothing (status 2). Wine's own processes (services.exe,
# explorer.exe ...) start with a server's first program and live as long as
# the server: wineboot starts them here, away from any test's output, which
# they would otherwise hold open for that minute. Neither may keep the lock.
(
    flock 9
    if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
        wineboot </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$prefix.server.lock"

exec wine "$@" </dev/null
