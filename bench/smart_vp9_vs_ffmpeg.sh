#!/usr/bin/env bash
# What --smart saves on VP9: two 1920x1080 30 fps VP9 clips of 10 s with
# Opus sound and a key frame every 2 s, joined with a 1 s transition by
# --smart into WebM (the clips' packets copied outside the encoded
# stretch, their Opus packets outside the crossfade) and by the ffmpeg CLI rendering the
# same join in full (xfade and acrossfade) with the libvpx-vp9 settings the
# tool encodes with (-crf 30 -b:v 0 -deadline good -cpu-used 4 -row-mt 1),
# the order alternating from round to round. Prints medians and the ratio
# tool over ffmpeg (the aim: 0.25 or less).
# A benchmark, not a test: no figure here decides anything.
# Usage: bench/smart_vp9_vs_ffmpeg.sh [ROUNDS]   (after a build in build/)
#        TOOL=path/to/lorvantessima-render (and LIBRARY=its library) to time another build
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
rounds=${1:-3}
tool=${TOOL:-$PWD/build/tools/lorvantessima-render/lorvantessima-render}
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
tool=$(realpath "$tool")
extra=()
[ -z "${LIBRARY:-}" ] || extra+=(--library "$LIBRARY")

work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
quiet=(-hide_banner -loglevel error -nostdin -y)
vp9=(-c:v libvpx-vp9 -crf 30 -b:v 0 -deadline good -cpu-used 4 -row-mt 1)

clip() {  # clip NAME HUE TONE
  [ -s "$work/$1" ] && return
  ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=10" \
    -f lavfi -i "sine=frequency=$3:sample_rate=48000:duration=10" -vf "hue=h=$2" -pix_fmt yuv420p \
    -c:v libvpx-vp9 -crf 30 -b:v 0 -deadline realtime -cpu-used 8 -row-mt 1 -g 60 -keyint_min 60 \
    -c:a libopus -ac 2 "$work/$1"
}
clip a.webm 0 440
clip b.webm 180 660

run() {  # run tool|ffmpeg JOB
  if [ "$1" = tool ]; then
    measure "$work" "$tool" "${extra[@]}" "$work/a.webm" "$work/b.webm" -o "$work/smart.webm" -y --duration 1 --smart
    [ ! -s "$work/err" ] || { echo "--smart fell back:" >&2; cat "$work/err" >&2; exit 1; }
  else
    measure "$work" ffmpeg "${quiet[@]}" -i "$work/a.webm" -i "$work/b.webm" -filter_complex \
      "[0:v][1:v]xfade=transition=wipeleft:duration=1:offset=9[v];[0:a][1:a]acrossfade=d=1[a]" \
      -map "[v]" -map "[a]" "${vp9[@]}" -c:a libopus "$work/full.webm"
  fi
}
tool_against_ffmpeg "$work" "$rounds" 10 join
