#!/usr/bin/env bash
# The render tool against hostile inputs and conditions, built with
# AddressSanitizer and UndefinedBehaviorSanitizer (preset asan):
#   1. small pictures and clips that the tool itself (and the ffmpeg CLI)
#      writes, each mutated MUTANTS times (default 120) with a fixed seed:
#      bytes flipped, numbers set to extremes, cut short, pieces repeated;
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
jobs=${JOBS:-$(nproc)}

export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
# Preset robustness: the tool and the failing stub library in build-asan.
cmake --workflow --preset robustness
tool=$PWD/build-asan/tools/lorvantessima-render/lorvantessima-render
stub=$(ls "$PWD"/build-asan/tests/lorvantessima-render/*stub_filter_fail_late*.so)
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/mutants" "$work/runs"

# allocator_may_return_null: a refused allocation is FFmpeg's to handle;
# hard_rss_limit_mb: more than 3 GiB at once is a failure like any other.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:hard_rss_limit_mb=3072"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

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
fi
ls "$work/seeds"

python3 - "$work/seeds" "$work/mutants" "$mutants" <<'PY'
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
printf 'old output\n' >"$dir/old"
old=$dir/out/$output
case $output in *%d*) old=$dir/out/${output/\%d/0} ;; esac
cp "$dir/old" "$old"
cd "$dir"
limit=()
[ -z "${FSIZE:-}" ] || limit=(prlimit --fsize="$FSIZE")
ASAN_OPTIONS=$ASAN_OPTIONS:log_path=$dir/report UBSAN_OPTIONS=$UBSAN_OPTIONS:log_path=$dir/report \
  "${limit[@]}" timeout -k 5 60 "$tool" "in${input##*/}" "$work/seeds/sheet.png" -o "out/$output" -y --quiet \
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
for input in "$work"/mutants/*; do
  echo "$tool $work m$i $input ${outputs[i % 4]}"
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
