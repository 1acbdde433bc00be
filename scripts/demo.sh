#!/usr/bin/env bash
# The main job from a fresh machine: installs what is missing, builds, and
# runs the example host on its generated pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
build/examples/curtain_example
