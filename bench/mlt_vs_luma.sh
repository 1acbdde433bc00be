#!/usr/bin/env bash
# The curtain as MLT's own transition service against MLT's luma wipe, the
# frei0r plugin and no transition at all, in melt: a 100-frame transition
# between two 1920x1080 H.264 clips (yuv420p, as cameras make them),
# rendered to raw yuv420p and thrown away, so that what differs between
# the runs is the transition and what it makes MLT convert. Each round runs
# the four in an order that turns from round to round. Prints medians over
# the rounds and each run's time over luma's.
# A benchmark, not a test: no figure here decides anything.
# Usage: bench/mlt_vs_luma.sh [ROUNDS]   (after a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
rounds=${1:-7}
frames=100
module=${MODULE:-$PWD/build/plugins/mlt/mlt-7/libmltlorvantessima.so}
plugin_dir=${PLUGIN_DIR:-$PWD/build/plugins/frei0r/frei0r-1}
[ -f "$module" ] || { echo "no $module: build first" >&2; exit 1; }
[ -f "$plugin_dir/lorvantessima.so" ] || { echo "no $plugin_dir/lorvantessima.so: build first" >&2; exit 1; }
system_modules=$(pkg-config --variable=moduledir mlt-framework-7)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# melt's modules and the build's, in one folder.
mkdir "$work/modules"
ln -s "$system_modules"/* "$work/modules/"
rm -f "$work/modules/libmltlorvantessima.so"
ln -s "$module" "$work/modules/"
# The module, loaded through a link, finds the build's library by the
# loader's path: its RUNPATH is relative to its own folder.
export MLT_REPOSITORY=$work/modules FREI0R_PATH=$plugin_dir
export LD_LIBRARY_PATH=${LIBRARY_DIR:-$PWD/build/src}${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

melt_profile_1080p25 "$work/profile"
for clip in a:testsrc2 b:mandelbrot; do
  ffmpeg -loglevel error -y -f lavfi -i "${clip#*:}=s=1920x1080:r=25" -t 4 -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 "$work/${clip%%:*}.mp4"
done

last=$((frames - 1))
render() {  # render KIND: seconds for one melt run
  local transition=() start end
  case $1 in
    native) transition=(-transition lorvantessima) ;;
    luma) transition=(-transition luma) ;;
    frei0r) transition=(-transition frei0r.lorvantessima "progress=0=0;-1=1" threads=0) ;;
  esac
  [ ${#transition[@]} -eq 0 ] || transition+=(in=0 "out=$last" a_track=0 b_track=1)
  start=$EPOCHREALTIME
  melt -profile "$work/profile" "$work/a.mp4" "out=$last" -track "$work/b.mp4" "out=$last" \
    "${transition[@]}" -consumer avformat:/dev/null f=rawvideo pix_fmt=yuv420p real_time=-1 >/dev/null 2>&1
  end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }'
}

listed=$(melt -query transitions 2>/dev/null)
for t in lorvantessima luma frei0r.lorvantessima; do
  grep -qx "  - $t" <<<"$listed" || { echo "melt does not list $t" >&2; exit 1; }
done

kinds=(native luma frei0r none)
for k in "${kinds[@]}"; do : >"$work/t-$k"; done
render none >/dev/null  # warm the caches
for ((r = 0; r < rounds; r++)); do
  order=("${kinds[@]:r % 4}" "${kinds[@]:0:r % 4}")
  for k in "${order[@]}"; do render "$k" >>"$work/t-$k"; done
done
echo "melt $(melt --version 2>/dev/null | head -n 1 | awk '{ print $NF }'), 1920x1080 H.264, $frames frames, $rounds rounds, $(nproc) cores"
luma=$(median <"$work/t-luma")
printf '%-8s %8s %8s %8s %8s\n' run median min max "/ luma"
for k in "${kinds[@]}"; do
  m=$(median <"$work/t-$k") lo=$(sort -g "$work/t-$k" | head -n 1) hi=$(sort -g "$work/t-$k" | tail -n 1)
  awk -v k="$k" -v m="$m" -v lo="$lo" -v hi="$hi" -v l="$luma" 'BEGIN {
    printf "%-8s %8.3f %8.3f %8.3f %8.2f\n", k, m, lo, hi, m / l }'
done
echo "native: the MLT service lorvantessima; frei0r: frei0r.lorvantessima in bands; none: no transition"
