#!/usr/bin/env bash
# lorvantessima-render's edits against the ffmpeg CLI's xfade and
# acrossfade chains, with the same encoder settings (libx264, CRF 18,
# preset medium; AAC sound):
#   edit6      six 1080p 30 fps clips of 5 s with sound, a 1 s transition
#              between each (25 s); ffmpeg's xfade offsets and acrossfade
#              chain are those a user computes by hand
#   smart6     the same clips with a key frame every 2 s (-g 60), the tool
#              with --smart; ffmpeg's run is its full re-encode
#   full6      those clips again, the tool without --smart: the render in
#              full that smart6 is measured against
#   smart6long as smart6 with clips of 30 s (175 s): what --smart's cost
#              does with an edit's length
#   cuts6      the smart6 clips joined by hard cuts, the tool with
#              --smart --duration 0; ffmpeg's run is its concat demuxer with
#              every packet copied (-c copy), which cuts only where the
#              clips end
#   slideshow  30 1080p pictures to MP4, each held 2 s, 1 s transitions;
#              ffmpeg loops each picture for its part of the chain
#   ducked6    edit6 with music under the clips' sound, 12 dB lower, ducked
#              12 dB while they sound (50 ms attack, 500 ms release), faded
#              out over the last second; ffmpeg's chain adds volume,
#              sidechaincompress keyed by the acrossfade chain (-40 dB,
#              ratio 2.7: about 12 dB on the clips' tones, as its
#              compressor has no fixed depth), afade and amix
# ffmpeg joins with xfade=transition=slideleft, the nearest of its own, and
# acrossfade with equal-power curves (qsin), as the tool crossfades.
# Each round runs every job of both programs, the order alternating from
# round to round; prints median wall times, median peak memories (maximum
# resident set, /usr/bin/time %M) and their ratios, tool over ffmpeg, then
# each one's spread (fastest to slowest, least to most memory).
# A benchmark, not a test: no figure here decides anything.
# Usage: bench/edit_vs_ffmpeg.sh [ROUNDS [JOBS...]]   (after a build in build/)
#        TOOL=path/to/lorvantessima-render (and LIBRARY=its library) to time another build
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
rounds=${1:-3}
shift || true
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(edit6 smart6 slideshow)
for job in "${jobs[@]}"; do [ "$job" != smart6long ] || long=1; done
tool=${TOOL:-$PWD/build/tools/lorvantessima-render/lorvantessima-render}
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (Debian package time)" >&2; exit 1; }
tool=$(realpath "$tool")
# The tool's default budget (half the machine's memory), as a user runs
# it; MEMORY=2G gives it another.
budget=()
[ -z "${MEMORY:-}" ] || budget+=(--memory "$MEMORY")
[ -z "${LIBRARY:-}" ] || budget+=(--library "$LIBRARY")

work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clips"
x264=(-c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p)
quiet=(-hide_banner -loglevel error -nostdin -y)
hues=(0 60 120 180 240 300)
clips=6 seconds=5 long_seconds=30 pictures=30 hold=2

# Moving test patterns told apart by hue, each with a tone of its own (AAC
# at 48 kHz in stereo, as a camera's is, which --smart can copy).
clip() {  # clip NAME HUE SECONDS [FRAMES-BETWEEN-KEY-FRAMES]
  [ -s "$work/clips/$1" ] && return
  local gop=()
  [ -z "${4:-}" ] || gop=(-g "$4")
  ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$3" \
    -f lavfi -i "sine=frequency=$((300 + $2)):duration=$3" -vf "hue=h=$2" "${x264[@]}" "${gop[@]}" \
    -c:a aac -ar 48000 -ac 2 -shortest "$work/clips/$1"
}
for ((i = 0; i < clips; i++)); do
  clip "c$i.mp4" "${hues[$i]}" "$seconds"
  clip "g$i.mp4" "${hues[$i]}" "$seconds" 60
  [ -z "${long:-}" ] || clip "l$i.mp4" "${hues[$i]}" "$long_seconds" 60
done
[ -s "$work/clips/music.m4a" ] ||
  ffmpeg "${quiet[@]}" -f lavfi -i "sine=frequency=220:duration=40" -c:a aac -ar 48000 -ac 2 "$work/clips/music.m4a"
[ -s "$work/clips/p29.png" ] ||
  ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=1:duration=$pictures" -start_number 0 \
    -pix_fmt rgb24 "$work/clips/p%d.png"

# ffmpeg's chains, offsets computed as a user computes them.
clip_chain() {  # clip_chain PREFIX SECONDS: inputs and -filter_complex for the six clips
  local c=$work/clips v="" a="" prev_v="0:v" prev_a="0:a" offset=0 i
  chain_args=()
  for ((i = 0; i < clips; i++)); do chain_args+=(-i "$c/$1$i.mp4"); done
  for ((i = 1; i < clips; i++)); do
    offset=$((offset + $2 - 1))
    v+="[$prev_v][$i:v]xfade=transition=slideleft:duration=1:offset=$offset[v$i];"
    a+="[$prev_a][$i:a]acrossfade=d=1:c1=qsin:c2=qsin[a$i];"
    prev_v=v$i prev_a=a$i
  done
  chain_args+=(-filter_complex "$v${a%;}" -map "[$prev_v]" -map "[$prev_a]" "${x264[@]}" -c:a aac)
}
# The clips' chain with the music mixed under it, ducked by their sound.
ducked_chain() {
  local total=$((clips * seconds - (clips - 1)))
  clip_chain c "$seconds"
  local graph=${chain_args[$((2 * clips + 1))]}
  chain_args=("${chain_args[@]:0:$((2 * clips))}" -i "$work/clips/music.m4a")
  graph+=";[a$((clips - 1))]asplit[key][clips];[$clips:a]atrim=0:$total,volume=-12dB,afade=t=out:st=$((total - 1)):d=1[music]"
  graph+=";[music][key]sidechaincompress=threshold=0.01:ratio=2.7:attack=50:release=500[ducked]"
  graph+=";[clips][ducked]amix=inputs=2:duration=first:normalize=0[mix]"
  chain_args+=(-filter_complex "$graph" -map "[v$((clips - 1))]" -map "[mix]" "${x264[@]}" -c:a aac)
}
slide_chain() {  # each picture looped for its part: hold + a transition at each inner side
  local c=$work/clips f="" prev="0:v" length total i
  chain_args=()
  for ((i = 0; i < pictures; i++)); do
    length=$((hold + 2))
    ((i == 0 || i == pictures - 1)) && length=$((hold + 1))
    chain_args+=(-loop 1 -framerate 30 -t "$length" -i "$c/p$i.png")
  done
  total=$((hold + 1))
  for ((i = 1; i < pictures; i++)); do
    length=$((hold + 2))
    ((i == pictures - 1)) && length=$((hold + 1))
    f+="[$prev][$i:v]xfade=transition=slideleft:duration=1:offset=$((total - 1))[v$i];"
    total=$((total + length - 1))
    prev=v$i
  done
  chain_args+=(-filter_complex "${f%;}" -map "[$prev]" "${x264[@]}")
}

# run PROGRAM JOB: "seconds kilobytes" of one run, its output removed after.
run() {
  local out=$work/out c=$work/clips cmd i
  rm -rf "$out" && mkdir -p "$out"
  case $1-$2 in
    tool-edit6) cmd=("$tool" "${budget[@]}" -q); for ((i = 0; i < clips; i++)); do cmd+=("$c/c$i.mp4"); done ;;
    tool-smart6) cmd=("$tool" "${budget[@]}" -q --smart); for ((i = 0; i < clips; i++)); do cmd+=("$c/g$i.mp4"); done ;;
    tool-full6) cmd=("$tool" "${budget[@]}" -q); for ((i = 0; i < clips; i++)); do cmd+=("$c/g$i.mp4"); done ;;
    tool-cuts6)
      cmd=("$tool" "${budget[@]}" -q --smart --duration 0)
      for ((i = 0; i < clips; i++)); do cmd+=("$c/g$i.mp4"); done ;;
    tool-smart6long) cmd=("$tool" "${budget[@]}" -q --smart); for ((i = 0; i < clips; i++)); do cmd+=("$c/l$i.mp4"); done ;;
    tool-slideshow)
      cmd=("$tool" "${budget[@]}" -q --hold "$hold" --fps 30)
      for ((i = 0; i < pictures; i++)); do cmd+=("$c/p$i.png"); done ;;
    tool-ducked6)
      cmd=("$tool" "${budget[@]}" -q --music "$c/music.m4a" --music-level -12dB --duck 12dB)
      for ((i = 0; i < clips; i++)); do cmd+=("$c/c$i.mp4"); done ;;
    ffmpeg-edit6) clip_chain c "$seconds"; cmd=(ffmpeg "${quiet[@]}" "${chain_args[@]}") ;;
    ffmpeg-ducked6) ducked_chain; cmd=(ffmpeg "${quiet[@]}" "${chain_args[@]}") ;;
    ffmpeg-smart6 | ffmpeg-full6) clip_chain g "$seconds"; cmd=(ffmpeg "${quiet[@]}" "${chain_args[@]}") ;;
    ffmpeg-smart6long) clip_chain l "$long_seconds"; cmd=(ffmpeg "${quiet[@]}" "${chain_args[@]}") ;;
    ffmpeg-cuts6)
      : >"$work/concat.txt"
      for ((i = 0; i < clips; i++)); do echo "file '$c/g$i.mp4'" >>"$work/concat.txt"; done
      cmd=(ffmpeg "${quiet[@]}" -f concat -safe 0 -i "$work/concat.txt" -c copy) ;;
    ffmpeg-slideshow) slide_chain; cmd=(ffmpeg "${quiet[@]}" "${chain_args[@]}") ;;
  esac
  case $1 in tool) cmd+=(-o "$out/v.mp4") ;; ffmpeg) cmd+=("$out/v.mp4") ;; esac
  measure "$work" "${cmd[@]}"
  [ -z "${SHOW:-}" ] || { echo "$1 $2: $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out/v.mp4") s" >&2; cat "$work/err" >&2; }
}

echo "$(ffmpeg -version | head -n 1 | awk '{ print $1, $3 }'), tool ${budget[*]:-with its default budget}, $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo), $rounds rounds"
tool_against_ffmpeg "$work" "$rounds" 11 "${jobs[@]}"
spreads "$work" 11 "${jobs[@]}"
