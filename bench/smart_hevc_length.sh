#!/usr/bin/env bash
# What --smart saves on H.265 clips, as phones record them: two 640x360
# 30 fps H.265 clips with an IDR picture every second (x265, closed
# groups), 10 and 60 s long, joined with a 1 s transition, once with
# --smart (H.265 chosen by the clips, their packets copied outside the
# encoded stretch) and once rendered in full with --codec hevc, the order
# alternating from round to round so that the figures are side by side.
# Prints median wall times and the ratio in full over --smart: the splice's
# cost stays flat with length, the render in full's grows with it.
# A benchmark, not a test: no figure here decides anything.
# Usage: bench/smart_hevc_length.sh [ROUNDS [SECONDS...]]   (after a build in build/)
#        TOOL=path/to/lorvantessima-render (and LIBRARY=its library) to time another build
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
rounds=${1:-3}
shift || true
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(10 60)
tool=${TOOL:-$PWD/build/tools/lorvantessima-render/lorvantessima-render}
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
tool=$(realpath "$tool")
extra=()
[ -z "${LIBRARY:-}" ] || extra+=(--library "$LIBRARY")

work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
quiet=(-hide_banner -loglevel error -nostdin -y)

clip() {  # clip NAME SECONDS HUE
  [ -s "$work/$1" ] && return
  ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=640x360:rate=30:duration=$2" -vf "hue=h=$3" -an \
    -c:v libx265 -preset veryfast -x265-params keyint=30:min-keyint=30:open-gop=0:log-level=none \
    -pix_fmt yuv420p "$work/$1"
}
for s in "${lengths[@]}"; do
  clip "a-$s.mp4" "$s" 0
  clip "b-$s.mp4" "$s" 180
done

# Wall seconds of one join: --smart, or in full.
run() {  # run SECONDS smart|full
  local start end how=(--smart)
  [ "$2" = smart ] || how=(--codec hevc)
  start=$(date +%s.%N)
  "$tool" "${extra[@]}" "$work/a-$1.mp4" "$work/b-$1.mp4" -o "$work/out.mp4" -y --duration 1 "${how[@]}" \
    2> "$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  [ ! -s "$work/err" ] || { echo "--smart fell back ($1 s):" >&2; cat "$work/err" >&2; exit 1; }
  echo "$end - $start" | bc -l
}
by_length "$work" "$rounds" smart full --smart "in full" b/a "${lengths[@]}"
