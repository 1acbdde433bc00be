#!/usr/bin/env bash
# The host tool end to end: builds it, then runs the demo exactly as a new
# user runs it. (The tool's own tests, label "render", run with the rest of
# the CTest suite in test-linux.sh.)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
BUILD_DIR="$build" OUT_DIR="$out" scripts/demo.sh
test -s "$out/demo.mp4" && test -s "$out/demo-sheet.png"
echo "demo: $(stat -c %s "$out/demo.mp4") byte video, $(stat -c %s "$out/demo-sheet.png") byte sheet"
