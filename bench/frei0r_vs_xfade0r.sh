#!/usr/bin/env bash
# The curtain through the frei0r plugin against frei0r's own xfade0r mixer,
# in melt: a 100-frame transition between two 1920x1080 pictures, rendered
# to raw RGBA and thrown away, so that what differs between the runs is the
# transition alone. Each round runs, in alternating order, melt with the
# curtain, with xfade0r and with no transition at all (the cost of reading
# and writing the frames), once with whole frames (threads=1) and once in
# concurrent bands (threads=0). Prints medians over the rounds.
# A benchmark, not a test: no figure here decides anything.
# Usage: bench/frei0r_vs_xfade0r.sh [ROUNDS]   (after a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
rounds=${1:-7}
frames=100
plugin_dir=${PLUGIN_DIR:-$PWD/build/plugins/frei0r/frei0r-1}
xfade0r_dir=/usr/lib/frei0r-1
[ -f "$plugin_dir/lorvantessima.so" ] || { echo "no $plugin_dir/lorvantessima.so: build first" >&2; exit 1; }
[ -f "$xfade0r_dir/xfade0r.so" ] || { echo "no $xfade0r_dir/xfade0r.so (frei0r-plugins)" >&2; exit 1; }
export FREI0R_PATH=$plugin_dir:$xfade0r_dir

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
melt_profile_1080p25 "$work/profile"
# Two different pictures of noise, every byte alpha included.
melt -profile "$work/profile" noise: out=1 \
  -consumer "avformat:$work/picture%d.png" vcodec=png pix_fmt=rgba start_number=0 >/dev/null 2>&1
for i in 0 1; do [ -s "$work/picture$i.png" ] || { echo "melt made no pictures" >&2; exit 1; }; done

last=$((frames - 1))
render() {  # render TRANSITION THREADS: seconds for one melt run
  local transition=() start end
  case $1 in
    curtain) transition=(-transition frei0r.lorvantessima "progress=0=0;-1=1") ;;
    xfade0r) transition=(-transition frei0r.xfade0r "fader=0=0;-1=1") ;;
  esac
  [ ${#transition[@]} -eq 0 ] || transition+=(in=0 "out=$last" a_track=0 b_track=1 "threads=$2")
  start=$EPOCHREALTIME
  melt -profile "$work/profile" "$work/picture0.png" "out=$last" -track "$work/picture1.png" "out=$last" \
    "${transition[@]}" -consumer avformat:/dev/null f=rawvideo pix_fmt=rgba real_time=-1 >/dev/null 2>&1
  end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }'
}

# melt checks nothing: make sure both transitions are there.
listed=$(melt -query transitions 2>/dev/null)
for t in frei0r.lorvantessima frei0r.xfade0r; do
  grep -qx "  - $t" <<<"$listed" || { echo "melt does not list $t" >&2; exit 1; }
done

echo "melt $(melt --version 2>/dev/null | head -n 1 | awk '{ print $NF }'), 1920x1080, $frames frames, $rounds rounds, $(nproc) cores"
printf '%-9s %10s %10s %10s %14s %14s %8s\n' threads "curtain s" "xfade0r s" "none s" "curtain ms/f" "xfade0r ms/f" ratio
for threads in 1 0; do
  : >"$work/curtain" >"$work/xfade0r" >"$work/none"
  render none "$threads" >/dev/null  # warm the caches
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2)); then order=(xfade0r none curtain); else order=(curtain none xfade0r); fi
    for t in "${order[@]}"; do render "$t" "$threads" >>"$work/$t"; done
  done
  c=$(median <"$work/curtain") x=$(median <"$work/xfade0r") n=$(median <"$work/none")
  awk -v t="$threads" -v c="$c" -v x="$x" -v n="$n" -v f="$frames" 'BEGIN {
    printf "%-9s %10.3f %10.3f %10.3f %14.2f %14.2f %8.2f\n", t, c, x, n, (c - n) * 1000 / f, (x - n) * 1000 / f, c / x }'
done
echo "ratio: curtain run / xfade0r run, medians; ms/f: per frame beyond the run without a transition"
