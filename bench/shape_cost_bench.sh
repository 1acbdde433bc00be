#!/usr/bin/env bash
# What easing, closing and down cost per 1920x1080 frame against the plain
# curtain, in the frei0r plugin (whole frames through f0r_update2) and in
# the OBS module (under a private Xvfb with Mesa's software renderer). See
# frei0r_shape_bench.cpp and obs_shape_bench.cpp.
# A benchmark, not a test: no figure here decides anything.
# Usage: bench/shape_cost_bench.sh [ROUNDS]   (after a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
plugin=${PLUGIN:-build/plugins/frei0r/frei0r-1/lorvantessima.so}
module=${MODULE:-build/plugins/obs/obs-plugins/lorvantessima-obs.so}
for f in build/bench/frei0r_shape_bench "$plugin"; do
  [ -f "$f" ] || { echo "no $f: build first (cmake --build build --target frei0r_shape_bench)" >&2; exit 1; }
done
build/bench/frei0r_shape_bench "$plugin" "$rounds"
if [ -f build/bench/obs_shape_bench ] && [ -f "$module" ]; then
  tests/obs-plugin/with_xvfb.sh build/bench/obs_shape_bench "$module" plugins/obs/data "$rounds"
else
  echo "no OBS module or build/bench/obs_shape_bench: the OBS half is left out" >&2
fi
