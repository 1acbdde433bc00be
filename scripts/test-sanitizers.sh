#!/usr/bin/env bash
# The library as a hostile host sees it, in four runs; any sanitizer report,
# crash, leak or memcheck error fails the script:
#   1. the whole test suite built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (gcc, -fno-sanitize-recover=all);
#   2. the eight-thread tests built with ThreadSanitizer (the library's, and
#      the frei0r plugin's where it is built);
#   3. each libFuzzer target (clang) for FUZZ_SECONDS (default 60), starting
#      from its committed seed corpus, both at once;
#   4. valgrind memcheck over the example host and over the fuzz targets
#      replaying their seeds (uninitialised reads), a plain Release build.
# Each run has its own build folder: build-asan, build-tsan, build-fuzz and
# build-memcheck, so that the suite shares none with test-linux.sh and may
# run beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs

echo "--- AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite"
# gcc links its sanitizer runtimes into the shared library as well, so the
# library keeps linking with --no-undefined. One test opens a 32 GiB frame
# buffer and expects the open to fail: the test preset has the allocator
# return null for it, as the system's does, instead of aborting. The install
# test, whose hosts carry no sanitizer runtime, is left to the plain build.
cmake --workflow --preset asan

echo "--- ThreadSanitizer: separate instances on eight threads"
cmake --workflow --preset tsan
# Without address randomisation: ThreadSanitizer's fixed memory layout
# clashes with the high mmap randomisation of some kernels.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  setarch "$(uname -m)" -R build-tsan/tests/library/thread_tests
# The frei0r plugin, where it is built: bands of one instance on eight threads.
if [ -d build-tsan/tests/frei0r-plugin ]; then
  cmake --build build-tsan --target frei0r_plugin_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    setarch "$(uname -m)" -R build-tsan/tests/frei0r-plugin/frei0r_plugin_tests
fi

echo "--- libFuzzer, ${fuzz_seconds} s per target"
cmake --workflow --preset fuzz
# Both targets at once: each fuzzer runs on one core.
names=(param_text call_sequence)
pids=()
for name in "${names[@]}"; do
  corpus=build-fuzz/corpus/$name  # grows here; the committed seeds stay as they are
  mkdir -p "$corpus" build-fuzz/artifacts
  build-fuzz/fuzz/${name}_fuzzer -max_total_time="$fuzz_seconds" -timeout=30 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/$name- \
    "$corpus" fuzz/corpus/$name >"build-fuzz/$name.log" 2>&1 &
  pids+=($!)
done
found=0
for i in "${!names[@]}"; do
  name=${names[i]} corpus=build-fuzz/corpus/${names[i]} log=build-fuzz/${names[i]}.log
  if ! wait "${pids[i]}"; then
    grep -v '^#' "$log" | tail -n 60
    echo "$name: the fuzzer found a fault; the input is in build-fuzz/artifacts/" >&2
    found=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$name: $runs executions in ${fuzz_seconds} s; $(ls fuzz/corpus/$name | wc -l) seeds," \
       "$(ls "$corpus" | wc -l) inputs found so far in $corpus"
done
[ "$found" -eq 0 ] || exit 1

echo "--- valgrind memcheck: the example host, and the seed corpora replayed"
cmake --workflow --preset memcheck
memcheck() {
  valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible "$@"
}
memcheck build-memcheck/examples/curtain_example
for name in param_text call_sequence; do
  memcheck build-memcheck/fuzz/${name}_fuzzer fuzz/corpus/$name
done
echo "sanitizers, fuzzers and memcheck: clean"
