#!/usr/bin/env bash
# How --smart's time grows with the clips' length, with sound and without:
# two 640x360 30 fps H.264 clips with a key frame every second (-g 30),
# 10, 60 and 300 s long, joined with a 1 s transition. The same clips are
# made once with an AAC tone (48 kHz stereo, as cameras and phones record
# it: --smart copies its packets outside the crossfade) and once without
# sound, and each round runs both, the order alternating from round to
# round, so that the figures are side by side. Prints median wall times
# and the ratio with sound over without: the picture's cost stays flat
# with length (only the stretch around the transition is encoded), and so
# does the sound's, but for reading the clips through.
# A benchmark, not a test: no figure here decides anything.
# Usage: bench/smart_sound_length.sh [ROUNDS [SECONDS...]]   (after a build in build/)
#        TOOL=path/to/lorvantessima-render (and LIBRARY=its library) to time another build
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
rounds=${1:-3}
shift || true
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(10 60 300)
tool=${TOOL:-$PWD/build/tools/lorvantessima-render/lorvantessima-render}
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
tool=$(realpath "$tool")
extra=()
[ -z "${LIBRARY:-}" ] || extra+=(--library "$LIBRARY")

work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
quiet=(-hide_banner -loglevel error -nostdin -y)

clip() {  # clip NAME SECONDS HUE sound|silent
  [ -s "$work/$1" ] && return
  local sound=(-f lavfi -i "sine=frequency=$((300 + $3)):sample_rate=48000:duration=$2" -ac 2 -c:a aac)
  [ "$4" = sound ] || sound=(-an)
  ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=640x360:rate=30:duration=$2" "${sound[@]}" -vf "hue=h=$3" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -shortest "$work/$1"
}
for s in "${lengths[@]}"; do
  for kind in sound silent; do
    clip "a-$s-$kind.mp4" "$s" 0 "$kind"
    clip "b-$s-$kind.mp4" "$s" 180 "$kind"
  done
done

# Wall seconds of one --smart join.
run() {  # run SECONDS KIND
  local start end
  start=$(date +%s.%N)
  "$tool" "${extra[@]}" "$work/a-$1-$2.mp4" "$work/b-$1-$2.mp4" -o "$work/out.mp4" -y --duration 1 --smart \
    2> "$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  [ ! -s "$work/err" ] || { echo "--smart fell back ($1 s, $2):" >&2; cat "$work/err" >&2; exit 1; }
  echo "$end - $start" | bc -l
}
by_length "$work" "$rounds" sound silent "with sound" without a/b "${lengths[@]}"
