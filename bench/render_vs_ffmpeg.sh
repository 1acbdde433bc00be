#!/usr/bin/env bash
# lorvantessima-render against the ffmpeg CLI on the same joins, with the
# same encoder settings (libx264, CRF 18, preset medium):
#   1080p  two 10 s 30 fps H.264 clips joined by a 1 s transition (570 frames)
#   4k     two 3 s 30 fps 3840x2160 clips, 1 s transition (150 frames)
#   smart  the 1080p join with --smart, on clips with a key frame every
#          second as cameras and phones record them (-g 30); ffmpeg's run
#          is its full re-encode of the same clips
#   smart2s  two 10 s 1080p clips with sound (AAC at 48 kHz in stereo) and
#          a key frame every 2 s (-g 60) joined with --smart; ffmpeg's run
#          is its full re-encode, xfade and acrossfade
#   smart250  the same on the 1080p clips above (x264's default: a key
#          frame every 250 frames, so that most of clip 1 is encoded)
#   png    two 1080p pictures, a 2 s transition at 30 fps as 61 PNG frames
#   720p2cpu  two 10 s 60 fps 720p clips joined by a 1 s transition, both
#          programs under taskset -c 0,1 (a container's or CI runner's two
#          CPUs): each sizes its threads from the CPUs it may use
#   1080p-Ncpu  the 1080p job with both programs under taskset on N CPUs
#          (1080p-1cpu, 1080p-2cpu, 1080p-4cpu, 1080p-8cpu, any N up to
#          the machine's), the machine's last N, away from CPU 0 where
#          the system's own work and pinned CI runs go first
# ffmpeg joins with xfade=transition=slideleft, the nearest of its own.
# Each round runs every job of both programs, the order alternating from
# round to round; prints median wall times, median peak memories (maximum
# resident set, /usr/bin/time %M) and their ratios, tool over ffmpeg.
# Before each run a buffer as large as the job's peak is written and freed
# (WARM=0 leaves that out): on a virtual machine whose host takes back the
# guest's free memory, the pages a program touches first are backed again
# one fault at a time, several times slower, and without it the program
# that runs first in a round pays for the other's memory as well as its own.
# A benchmark, not a test: no figure here decides anything.
# Usage: bench/render_vs_ffmpeg.sh [ROUNDS [JOBS...]]   (after a build in build/)
#        TOOL=path/to/lorvantessima-render (and LIBRARY=its library) to time another build
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
rounds=${1:-5}
shift || true
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(1080p 4k smart smart2s smart250 png 720p2cpu)
tool=${TOOL:-$PWD/build/tools/lorvantessima-render/lorvantessima-render}
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (Debian package time)" >&2; exit 1; }
tool=$(realpath "$tool")
# The tool's default budget (half the machine's memory), as a user runs
# it; MEMORY=2G gives it another.
budget=()
[ -z "${MEMORY:-}" ] || budget+=(--memory "$MEMORY")
[ -z "${LIBRARY:-}" ] || budget+=(--library "$LIBRARY")  # for a TOOL outside build/

work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clips"
x264=(-c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p)
quiet=(-hide_banner -loglevel error -nostdin -y)

# Two moving test patterns told apart by colour and direction, and two pictures.
clip() {  # clip NAME SIZE SECONDS [FILTER [FRAMES-BETWEEN-KEY-FRAMES [RATE]]]
  [ -s "$work/clips/$1" ] && return
  local gop=()
  [ -z "${5:-}" ] || gop=(-g "$5")
  ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=$2:rate=${6:-30}:duration=$3" -vf "${4:-null}" "${x264[@]}" \
    "${gop[@]}" "$work/clips/$1"
}
clip a1080.mp4 1920x1080 10
clip b1080.mp4 1920x1080 10 hue=h=180,vflip
clip a4k.mp4 3840x2160 3
clip a1080g30.mp4 1920x1080 10 null 30
clip b1080g30.mp4 1920x1080 10 hue=h=180,vflip 30
clip b4k.mp4 3840x2160 3 hue=h=180,vflip
# With a tone each, as a camera records (sound the tool copies).
sounding() {  # sounding NAME HUE
  [ -s "$work/clips/$1" ] && return
  ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=10" \
    -f lavfi -i "sine=frequency=$((300 + $2)):duration=10" -vf "hue=h=$2" "${x264[@]}" -g 60 \
    -c:a aac -ar 48000 -ac 2 -shortest "$work/clips/$1"
}
sounding a1080g60s.mp4 0
sounding b1080g60s.mp4 180
clip a720p60.mp4 1280x720 10 null "" 60
clip b720p60.mp4 1280x720 10 hue=h=180,vflip "" 60
for p in a b; do
  [ -s "$work/clips/$p.png" ] ||
    ffmpeg "${quiet[@]}" -i "$work/clips/${p}1080.mp4" -frames:v 1 -pix_fmt rgba "$work/clips/$p.png"
done

# Memory the host backs again before a run (see above): the job's peak and a margin.
warm() {
  [ "${WARM:-1}" = 1 ] || return 0
  local gib=2
  [ "$1" = 4k ] && gib=5
  dd if=/dev/zero of=/dev/null bs="${gib}G" count=1 iflag=fullblock status=none
}

# run PROGRAM JOB: "seconds kilobytes" of one run, its output removed after.
run() {
  local out=$work/out
  rm -rf "$out" && mkdir -p "$out/frames"
  local c=$work/clips cmd pinned=()
  local job=$2
  if [[ $job =~ ^1080p-([0-9]+)cpu$ ]]; then  # the machine's last N CPUs
    local n=${BASH_REMATCH[1]} all
    all=$(nproc --all)
    ((n >= 1 && n <= all)) || { echo "no $n CPUs of $all" >&2; exit 1; }
    pinned=(taskset -c "$((all - n))-$((all - 1))")
    job=1080p
  fi
  case $1-$job in
    tool-1080p) cmd=("$tool" "${budget[@]}" -q "$c/a1080.mp4" "$c/b1080.mp4" -o "$out/v.mp4") ;;
    tool-4k) cmd=("$tool" "${budget[@]}" -q "$c/a4k.mp4" "$c/b4k.mp4" -o "$out/v.mp4") ;;
    tool-smart) cmd=("$tool" "${budget[@]}" -q --smart "$c/a1080g30.mp4" "$c/b1080g30.mp4" -o "$out/v.mp4") ;;
    tool-smart2s) cmd=("$tool" "${budget[@]}" -q --smart "$c/a1080g60s.mp4" "$c/b1080g60s.mp4" -o "$out/v.mp4") ;;
    ffmpeg-smart2s)
      cmd=(ffmpeg "${quiet[@]}" -i "$c/a1080g60s.mp4" -i "$c/b1080g60s.mp4" -filter_complex
        "[0:v][1:v]xfade=transition=slideleft:duration=1:offset=9[v];[0:a][1:a]acrossfade=d=1:c1=qsin:c2=qsin[a]"
        -map "[v]" -map "[a]" "${x264[@]}" -c:a aac "$out/v.mp4") ;;
    tool-smart250) cmd=("$tool" "${budget[@]}" -q --smart "$c/a1080.mp4" "$c/b1080.mp4" -o "$out/v.mp4") ;;
    tool-720p2cpu)
      cmd=(taskset -c 0,1 "$tool" "${budget[@]}" -q "$c/a720p60.mp4" "$c/b720p60.mp4" -o "$out/v.mp4") ;;
    ffmpeg-720p2cpu)
      cmd=(taskset -c 0,1 ffmpeg "${quiet[@]}" -i "$c/a720p60.mp4" -i "$c/b720p60.mp4" -filter_complex
        "[0:v][1:v]xfade=transition=slideleft:duration=1:offset=9[v]" -map "[v]" "${x264[@]}" "$out/v.mp4") ;;
    tool-png) cmd=("$tool" "${budget[@]}" -q "$c/a.png" "$c/b.png" --duration 2 --fps 30 -o "$out/frames/%04d.png") ;;
    ffmpeg-smart)
      cmd=(ffmpeg "${quiet[@]}" -i "$c/a1080g30.mp4" -i "$c/b1080g30.mp4" -filter_complex
        "[0:v][1:v]xfade=transition=slideleft:duration=1:offset=9[v]" -map "[v]" "${x264[@]}" "$out/v.mp4") ;;
    ffmpeg-1080p | ffmpeg-smart250)
      cmd=(ffmpeg "${quiet[@]}" -i "$c/a1080.mp4" -i "$c/b1080.mp4" -filter_complex
        "[0:v][1:v]xfade=transition=slideleft:duration=1:offset=9[v]" -map "[v]" "${x264[@]}" "$out/v.mp4") ;;
    ffmpeg-4k)
      cmd=(ffmpeg "${quiet[@]}" -i "$c/a4k.mp4" -i "$c/b4k.mp4" -filter_complex
        "[0:v][1:v]xfade=transition=slideleft:duration=1:offset=2[v]" -map "[v]" "${x264[@]}" "$out/v.mp4") ;;
    ffmpeg-png)
      cmd=(ffmpeg "${quiet[@]}" -loop 1 -framerate 30 -i "$c/a.png" -loop 1 -framerate 30 -i "$c/b.png"
        -filter_complex "[0:v][1:v]xfade=transition=slideleft:duration=2:offset=0,format=rgba[v]" -map "[v]"
        -frames:v 61 "$out/frames/%04d.png") ;;
  esac
  warm "$job"
  measure "$work" "${pinned[@]}" "${cmd[@]}"
}

echo "$(ffmpeg -version | head -n 1 | awk '{ print $1, $3 }'), tool ${budget[*]:-with its default budget}, $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo), $rounds rounds"
tool_against_ffmpeg "$work" "$rounds" 10 "${jobs[@]}"
