#!/usr/bin/env bash
# The main job from a fresh machine: installs what is missing, builds, and
# renders the demo video and contact sheet from the built-in pictures.
# BUILD_DIR (default build) and OUT_DIR (default out) choose the folders.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
out=${OUT_DIR:-out}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target lorvantessima-render
mkdir -p "$out"
"$build/tools/render/lorvantessima-render" -o "$out/demo.mp4" --sheet "$out/demo-sheet.png"
echo "wrote $out/demo.mp4 and $out/demo-sheet.png"
