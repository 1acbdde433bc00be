#!/usr/bin/env bash
# The main job from a fresh machine: installs what the demo needs, builds the
# library and the render tool (no tests), and renders the demo video and
# contact sheet from the built-in pictures. OUT_DIR (default out) chooses
# where they go.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
out=${OUT_DIR:-out}
cmake --workflow --preset demo
mkdir -p "$out"
# The demo build is build-demo/ (preset demo), not the full build/.
build-demo/tools/lorvantessima-render/lorvantessima-render -y -o "$out/demo.mp4" --sheet "$out/demo-sheet.png"
echo "wrote $out/demo.mp4 and $out/demo-sheet.png"
