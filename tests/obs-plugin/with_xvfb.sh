#!/usr/bin/env bash
# Runs a command with DISPLAY naming a private Xvfb server, which ends with
# it. Xvfb picks a free display number itself (-displayfd), so that tests
# running side by side never share or race for one. Mesa draws in software.
set -euo pipefail
[ "$#" -ge 1 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (xvfb)" >&2; exit 1; }

dir=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x720x24 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$dir/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }

export DISPLAY=":$(head -n 1 "$dir/display")"
export LIBGL_ALWAYS_SOFTWARE=1
"$@"
