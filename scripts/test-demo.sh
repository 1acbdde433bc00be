#!/usr/bin/env bash
# The demo end to end, exactly as a new user runs it: the demo script
# builds the library and the tool alone and renders the demo. (The tool's
# own tests, label "render", run with the rest of the CTest suite in
# test-linux.sh.)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
OUT_DIR="$out" scripts/demo.sh
test -s "$out/demo.mp4" && test -s "$out/demo-sheet.png"
echo "demo: $(stat -c %s "$out/demo.mp4") byte video, $(stat -c %s "$out/demo-sheet.png") byte sheet"
