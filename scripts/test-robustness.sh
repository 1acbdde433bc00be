#!/usr/bin/env bash
# The render tool against hostile inputs and conditions, built with
# AddressSanitizer and UndefinedBehaviorSanitizer (preset asan):
#   1. small pictures and clips that the tool itself (and the ffmpeg CLI)
#      writes, each mutated MUTANTS times (default 120) with a fixed seed:
#      bytes flipped, numbers set to extremes, cut short, pieces repeated;
#      H.264 and H.265 clips among them are joined with --smart to an intact
#      one, so that the splice and its check meet damaged packets (and, for a
#      clip with AAC sound, the copy of its sound packets); and clips whose
#      sound changes mid-stream (channel count, rate) or is odd (9 unnamed
#      channels, 2 Hz), each run whole and mutated SOUND_MUTANTS times
#      (default MUTANTS / 3);
#   2. writes that fail part way (a file-size limit: the full disk's error),
#      a library that fails after some frames, signals mid-render.
# Every run is bounded in time (timeout) and memory (the sanitizer's RSS
# limit) and must end with status 0, 1 or 2, without a sanitizer report,
# with nothing on standard error but the tool's own lines (warnings, then
# one error line), no temporary file left and the old output either
# replaced whole (status 0) or exactly as it was.
set -euo pipefail
cd "$(dirname "$0")/.."
mutants=${MUTANTS:-120}
sound_mutants=${SOUND_MUTANTS:-$((mutants / 3))}
jobs=${JOBS:-$(nproc)}

export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
# Preset robustness: the tool and the failing stub library in build-asan.
cmake --workflow --preset robustness
tool=$PWD/build-asan/tools/lorvantessima-render/lorvantessima-render
stub=$(ls "$PWD"/build-asan/tests/lorvantessima-render/*stub_filter_fail_late*.so)
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/sound-seeds" "$work/mutants" "$work/runs"

# allocator_may_return_null: a refused allocation is FFmpeg's to handle;
# hard_rss_limit_mb: more than 3 GiB at once is a failure like any other.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:hard_rss_limit_mb=3072"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks that are not the tool's own (libx265's, met by the H.265 splices).
export LSAN_OPTIONS="suppressions=$PWD/tests/lorvantessima-render/lsan.supp:print_suppressions=0"

echo "--- seeds"
seed() { "$tool" --quiet --size 48x32 --duration 0.2 "$@"; }
seed -o "$work/seeds/clip.mp4"
seed -o "$work/seeds/clip.mkv"
seed -o "$work/seeds/clip.webm"
seed -o "$work/seeds/anim.gif"
seed --sheet "$work/seeds/sheet.png" --sheet-frames 2
if command -v ffmpeg >/dev/null; then
  ffmpeg -v error -f lavfi -i testsrc=size=48x32 -frames:v 1 "$work/seeds/still.jpg"
  ffmpeg -v error -f lavfi -i testsrc=size=48x32 -frames:v 1 "$work/seeds/still.gif"
  # --smart's: key frames every 5, B-frames; joined with the intact copy.
  ffmpeg -v error -f lavfi -i testsrc=size=48x32:rate=25:duration=1 -c:v libx264 -g 5 -pix_fmt yuv420p \
    "$work/smart-second.mp4"
  cp "$work/smart-second.mp4" "$work/seeds/smart-clip.mp4"
  ffmpeg -v error -i "$work/smart-second.mp4" -c copy "$work/seeds/smart-clip.ts"
  # --smart's H.265 likewise (IDR pictures every 5): an H.265 output.
  ffmpeg -v error -f lavfi -i testsrc=size=48x32:rate=25:duration=1 -c:v libx265 \
    -x265-params keyint=5:open-gop=0:log-level=none -pix_fmt yuv420p "$work/smart-hevc-second.mp4"
  cp "$work/smart-hevc-second.mp4" "$work/seeds/smart-hevc-clip.mp4"
  ffmpeg -v error -i "$work/smart-hevc-second.mp4" -c copy "$work/seeds/smart-hevc-clip.ts"
  # --smart's with AAC sound at 48 kHz in stereo, whose packets it copies.
  ffmpeg -v error -f lavfi -i testsrc=size=48x32:rate=25:duration=1 -f lavfi -i sine=f=440:sample_rate=48000:d=1 \
    -c:v libx264 -g 5 -pix_fmt yuv420p -c:a aac -ac 2 "$work/smart-sound-second.mp4"
  cp "$work/smart-sound-second.mp4" "$work/seeds/smart-sound-clip.mp4"
fi
ls "$work/seeds"

# A clip of two 0.6 s halves joined by packet copy, so that its sound
# changes where they meet: sound_seed NAME CODEC FIRST SECOND, each half's
# sound an ffmpeg source.
sound_seed() {
  local name=$1 codec=$2 ext=${1##*.} i=0
  for sound in "$3" "$4"; do
    ffmpeg -v error -f lavfi -i color=c=gray:s=48x32:r=25:d=0.6 -f lavfi -i "$sound" -c:v libx264 \
      -preset ultrafast -c:a "$codec" -shortest "$work/half$i.$ext"
    i=$((i + 1))
  done
  printf 'file half0.%s\nfile half1.%s\n' "$ext" "$ext" >"$work/halves.txt"
  ffmpeg -v error -f concat -i "$work/halves.txt" -c copy "$work/sound-seeds/$name"
  rm "$work/half0.$ext" "$work/half1.$ext" "$work/halves.txt"
}
if command -v ffmpeg >/dev/null; then
  stereo="sine=f=660:d=0.6,aformat=channel_layouts=stereo"
  mono="sine=f=440:d=0.6,aformat=channel_layouts=mono"
  nine="aevalsrc=exprs=$(printf 'sin(2*PI*440*t)|%.0s' 1 2 3 4 5 6 7 8)sin(2*PI*440*t):s=8000:d=0.6"
  sound_seed mp3-channels.mkv libmp3lame "$stereo" "$mono"
  sound_seed mp3-rate.mkv libmp3lame "$stereo" "sine=f=440:d=0.6:sample_rate=22050,aformat=channel_layouts=stereo"
  sound_seed ac3-channels.mkv ac3 "$stereo" "$mono"
  sound_seed aac-channels.ts aac "$stereo" "$mono"
  sound_seed ac3-channels.ts ac3 "$stereo" "$mono"
  sound_seed mp2-channels.ts mp2 "$stereo" "$mono"
  sound_seed pcm-9-channels.mkv pcm_s16le "$nine" "$nine"
  sound_seed flac-2hz.mkv flac "aevalsrc=exprs=0.1*sin(t):s=2:d=0.6" "aevalsrc=exprs=0.1*sin(t):s=2:d=0.6"
  ls "$work/sound-seeds"
  cp "$work"/sound-seeds/* "$work/mutants/"  # each run whole too
fi

cat >"$work/mutate.py" <<'PY'
import os, random, sys
seeds, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
extremes = [b"\xff\xff\xff\xff", b"\x7f\xff\xff\xff", b"\x00\x00\x00\x00", b"\x80\x00\x00\x00", b"\x00\x00\x40\x00"]
for name in sorted(os.listdir(seeds)):
    data = open(os.path.join(seeds, name), "rb").read()
    stem, ext = os.path.splitext(name)
    rng = random.Random(name)  # the same mutants on every run
    for i in range(count):
        b = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            kind = rng.randrange(5)
            at = rng.randrange(len(b))
            if kind == 0:
                for _ in range(rng.randint(1, 8)):
                    b[rng.randrange(len(b))] = rng.randrange(256)
            elif kind == 1:
                b[at:at + 4] = rng.choice(extremes)
            elif kind == 2:
                del b[max(at, 8):]
            elif kind == 3:
                piece = b[at:at + rng.randint(1, 256)]
                b[at:at] = piece * rng.randint(1, 8)
            else:
                b[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
        open(os.path.join(out, f"{stem}-{i:03d}{ext}"), "wb").write(bytes(b))
PY
python3 "$work/mutate.py" "$work/seeds" "$work/mutants" "$mutants"
python3 "$work/mutate.py" "$work/sound-seeds" "$work/mutants" "$sound_mutants"

# One run: its own folder with an old output; prints a line on failure.
cat >"$work/run-one.sh" <<'ONE'
#!/usr/bin/env bash
# run-one.sh TOOL WORK NAME INPUT0 OUTPUT [ARGS...]; FSIZE limits the
# tool's file sizes when set.
tool=$1 work=$2 name=$3 input=$4 output=$5
shift 5
dir=$work/runs/$name
mkdir -p "$dir/out"
cp "$input" "$dir/in${input##*/}"
second=$work/seeds/sheet.png
case ${input##*/} in
  smart-hevc-*) second=$work/smart-hevc-second.mp4; set -- "$@" --smart ;;
  smart-sound-*) second=$work/smart-sound-second.mp4; set -- "$@" --smart ;;
  smart-*) second=$work/smart-second.mp4; set -- "$@" --smart ;;
esac
printf 'old output\n' >"$dir/old"
old=$dir/out/$output
case $output in *%d*) old=$dir/out/${output/\%d/0} ;; esac
cp "$dir/old" "$old"
cd "$dir"
limit=()
[ -z "${FSIZE:-}" ] || limit=(prlimit --fsize="$FSIZE")
ASAN_OPTIONS=$ASAN_OPTIONS:log_path=$dir/report UBSAN_OPTIONS=$UBSAN_OPTIONS:log_path=$dir/report \
  "${limit[@]}" timeout -k 5 60 "$tool" "in${input##*/}" "$second" -o "out/$output" -y --quiet \
  --duration 0.2 "$@" >stdout 2>stderr
status=$?
fail() {
  echo "FAIL $name (${input##*/} -> $output $*, status $status): $1"
  head -c 600 stderr
  cat report.* 2>/dev/null | head -n 30
  exit 1
}
case $status in
  0|1|2) ;;
  124|137) fail "did not end within 60 s" ;;
  *) fail "crashed or was killed" ;;
esac
if ls report.* >/dev/null 2>&1; then fail "sanitizer report"; fi
if ls out/.lvr-* >/dev/null 2>&1; then fail "left a temporary file"; fi
if [ $status -ne 0 ] && ! cmp -s old "$old"; then fail "failed and changed the old output"; fi
# Warnings (a damaged packet skipped) may come before; the error is one line.
if grep -qv '^lorvantessima-render: ' stderr; then fail "printed more than the tool's lines"; fi
if [ $status -ne 0 ] && [ "$(grep -vc '^lorvantessima-render: warning: ' stderr)" -ne 1 ]; then
  fail "gave no error line, or more than one"
fi
cd / && rm -rf "$dir"
exit 0
ONE
chmod +x "$work/run-one.sh"

echo "--- $(ls "$work/mutants" | wc -l) mutated inputs, $jobs at a time"
outputs=(v.mp4 f%d.png v.gif v.webm)
i=0
sound_outputs=(v.mp4 v.webm v.mkv)  # the ones that carry sound
for input in "$work"/mutants/*; do
  output=${outputs[i % 4]}
  case ${input##*/} in
    smart-*) output=v.mp4; [ $((i % 2)) -eq 0 ] || output=v.mkv ;;
    *-channels*|*-rate*|*-2hz*) output=${sound_outputs[i % 3]} ;;
  esac
  echo "$tool $work m$i $input $output"
  i=$((i + 1))
done >"$work/plan"
xargs -P "$jobs" -L 1 "$work/run-one.sh" <"$work/plan" >"$work/failures" || true

echo "--- failing writes, a failing library"
for limit in 3000 20000; do
  for output in v.mp4 v.gif v.mkv f%d.png; do
    # SIGXFSZ is ignored: the write past the limit fails like a full disk's.
    FSIZE=$limit "$work/run-one.sh" "$tool" "$work" "fsize$limit-${output%%.*}" "$work/seeds/sheet.png" \
      "$output" --size 320x180 >>"$work/failures" || true
  done
done
for output in v.mp4 v.gif v.webm f%d.png; do
  "$work/run-one.sh" "$tool" "$work" "stub-${output%%.*}" "$work/seeds/sheet.png" "$output" \
    --library "$stub" -j 1 >>"$work/failures" || true
done

if [ -s "$work/failures" ]; then
  cat "$work/failures"
  echo "robustness: $(grep -c '^FAIL' "$work/failures") runs failed" >&2
  exit 1
fi
echo "robustness: $i mutated inputs and 12 failing conditions: no crash, hang, sanitizer report," \
     "partial file or lost output"
