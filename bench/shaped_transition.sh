#!/usr/bin/env bash
# What --ease, --closing and --down cost lorvantessima-render: two 1080p
# pictures, a 3 s transition at 30 fps (91 composed frames) into an MP4
# (x264 ultrafast, so that composing weighs in the time), in each shape.
# --ease and --closing change only the time and the order of the pictures
# handed over; --down transposes both pictures and the frame, and holds
# instances of 1080 x 1920. Prints median wall times and peak memories, and
# each shape's time over the default's.
# A benchmark, not a test: no figure here decides anything.
# Usage: bench/shaped_transition.sh [ROUNDS [JOBS]]   (after a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
rounds=${1:-5} jobs=${2:-4}
tool=${TOOL:-$PWD/build/tools/lorvantessima-render/lorvantessima-render}
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for p in a b; do
  filter=null
  [ $p = a ] || filter=hue=h=180,vflip
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1920x1080 -vf "$filter" \
    -frames:v 1 "$work/$p.png"
done

shapes=(default "--ease ease-in-out" --closing --down "--ease ease-in-out --closing --down")
printf "%-36s %8s %9s %7s\n" shape seconds MiB ratio
base=
for shape in "${shapes[@]}"; do
  args=()
  [ "$shape" = default ] || read -r -a args <<<"$shape"
  : >"$work/runs"
  for ((r = 0; r < rounds; r++)); do
    measure "$work" "$tool" "$work/a.png" "$work/b.png" -o "$work/out.mp4" -y -q --duration 3 --fps 30 \
      --preset ultrafast -j "$jobs" "${args[@]}" >>"$work/runs"
  done
  s=$(cut -d' ' -f1 <"$work/runs" | median) kb=$(cut -d' ' -f2 <"$work/runs" | median)
  [ -n "$base" ] || base=$s
  printf "%-36s %8.3f %9.0f %7.2f\n" "$shape" "$s" "$(echo "$kb / 1024" | bc -l)" "$(echo "$s / $base" | bc -l)"
done
