#!/usr/bin/env bash
# A 480p join to GIF: lorvantessima-render (its palette from the frames,
# and --gif-fast's fixed one) against the ffmpeg CLI's palettegen /
# paletteuse pipeline and its default GIF. Two 4 s 30 fps 854x480 clips, a
# 1 s transition (210 frames); ffmpeg joins with xfade=slideleft.
# Quality is each GIF's PSNR and SSIM against a lossless render of the
# same frames by the same program (the tool's PNG frames, ffmpeg's FFV1).
# Each round runs every job, the order turning from round to round;
# prints median wall times, file sizes and the ratios to ffmpeg's palette
# pipeline. A benchmark, not a test: no figure here decides anything.
# Usage: bench/gif_vs_ffmpeg.sh [ROUNDS]   (after a build in build/)
#        TOOL=path/to/lorvantessima-render (and LIBRARY=its library) to time another build
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
rounds=${1:-5}
tool=${TOOL:-$PWD/build/tools/lorvantessima-render/lorvantessima-render}
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
tool=$(realpath "$tool")
library=()
[ -z "${LIBRARY:-}" ] || library=(--library "$LIBRARY")
work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clips" "$work/out"
quiet=(-hide_banner -loglevel error -nostdin -y)
c=$work/clips o=$work/out
join="[0:v][1:v]xfade=transition=slideleft:duration=1:offset=3"

for p in a b; do
  filter=null
  [ $p = a ] || filter=hue=h=180,vflip
  [ -s "$c/$p.mp4" ] || ffmpeg "${quiet[@]}" -f lavfi -i testsrc2=size=854x480:rate=30:duration=4 -vf $filter \
    -c:v libx264 -crf 18 -pix_fmt yuv420p "$c/$p.mp4"
done

jobs=(tool tool-fast ffmpeg-palette ffmpeg-default)
command_of() {
  case $1 in
    tool) cmd=("$tool" "${library[@]}" -q -y "$c/a.mp4" "$c/b.mp4" -o "$o/$1.gif") ;;
    tool-fast) cmd=("$tool" "${library[@]}" -q -y --gif-fast "$c/a.mp4" "$c/b.mp4" -o "$o/$1.gif") ;;
    ffmpeg-palette)
      cmd=(ffmpeg "${quiet[@]}" -i "$c/a.mp4" -i "$c/b.mp4" -filter_complex
        "$join,split[x][y];[x]palettegen[p];[y][p]paletteuse" "$o/$1.gif") ;;
    ffmpeg-default) cmd=(ffmpeg "${quiet[@]}" -i "$c/a.mp4" -i "$c/b.mp4" -filter_complex "$join" "$o/$1.gif") ;;
  esac
}

for job in "${jobs[@]}"; do : >"$work/$job.times"; done
for ((r = 0; r < rounds; r++)); do
  order=("${jobs[@]}")
  ((r % 2 == 0)) || order=(ffmpeg-default ffmpeg-palette tool-fast tool)
  for job in "${order[@]}"; do
    command_of "$job"
    start=$EPOCHREALTIME
    "${cmd[@]}" >/dev/null 2>"$work/err" || { echo "$job failed:" >&2; cat "$work/err" >&2; exit 1; }
    end=$EPOCHREALTIME
    echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }' >>"$work/$job.times"
  done
done

# The lossless references, and each GIF's frames (numbered: GIF delays are centiseconds) against them.
mkdir -p "$o/frames"
"$tool" "${library[@]}" -q -y "$c/a.mp4" "$c/b.mp4" -o "$o/frames/%04d.png"
ffmpeg "${quiet[@]}" -i "$c/a.mp4" -i "$c/b.mp4" -filter_complex "$join,format=rgb24" -c:v ffv1 "$o/ffmpeg.mkv"
compare() {  # compare GIF REFERENCE: "PSNR SSIM"
  ffmpeg -hide_banner -nostdin -i "$1" -i "$2" -lavfi "[0:v]settb=1/30,setpts=N,format=rgb24,split[a0][a1];
    [1:v]settb=1/30,setpts=N,format=rgb24,split[b0][b1];[a0][b0]psnr;[a1][b1]ssim" -f null - 2>&1 |
    awk '/PSNR/ { for (i = 1; i <= NF; i++) if ($i ~ /^average:/) { split($i, v, ":"); p = v[2] } }
         /SSIM/ { for (i = 1; i <= NF; i++) if ($i ~ /^All:/) { split($i, v, ":"); s = v[2] } }
         END { print p, s }'
}

echo "$(ffmpeg -version | head -n 1 | awk '{ print $1, $3 }'), $(nproc) CPUs, $rounds rounds"
base=$(median <"$work/ffmpeg-palette.times")
base_size=$(stat -c %s "$o/ffmpeg-palette.gif")
printf '%-15s %8s %7s %9s %7s %8s %7s\n' job seconds ratio MiB ratio "PSNR dB" SSIM
for job in "${jobs[@]}"; do
  case $job in tool*) ref=$o/frames/%04d.png ;; *) ref=$o/ffmpeg.mkv ;; esac
  read -r psnr ssim < <(compare "$o/$job.gif" "$ref")
  t=$(median <"$work/$job.times") size=$(stat -c %s "$o/$job.gif")
  awk -v j="$job" -v t="$t" -v b="$base" -v s="$size" -v bs="$base_size" -v p="$psnr" -v q="$ssim" 'BEGIN {
    printf "%-15s %8.2f %7.2f %9.2f %7.2f %8.2f %7.3f\n", j, t, t / b, s / 1048576, s / bs, p, q }'
done
echo "ratios: over ffmpeg's palettegen/paletteuse; medians of wall time over the rounds"
