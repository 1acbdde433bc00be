#!/usr/bin/env bash
# The host tool end to end: builds it, runs its tests through the real
# binary, then the demo exactly as a new user runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"
ctest --test-dir "$build" -L render --output-on-failure -j "$(nproc)"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
BUILD_DIR="$build" OUT_DIR="$out" scripts/demo.sh
test -s "$out/demo.mp4" && test -s "$out/demo-sheet.png"
echo "demo: $(stat -c %s "$out/demo.mp4") byte video, $(stat -c %s "$out/demo-sheet.png") byte sheet"
