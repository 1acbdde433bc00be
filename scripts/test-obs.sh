#!/usr/bin/env bash
# The OBS Studio module: builds it with the rest and runs its suite (label
# "obs"): OBS's core headless under Xvfb with Mesa's software renderer, the
# transition's frames compared byte for byte with the library's at fixed
# progress, the sound's crossfade, a scene switch in automatic mode, and an
# install found by OBS's module search; then the benchmarks against OBS's
# slide transition and of the shapes' cost, once through, as a check that
# they build and run (no figure is checked).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default
test -f build/plugins/obs/obs-plugins/lorvantessima-obs.so \
  || { echo "the OBS module was not built: is libobs-dev installed?" >&2; exit 1; }
ctest --preset default -L obs -j "$(nproc)"
if [ -x build/bench/obs_transition_bench ]; then
  bench/obs_transition_bench.sh 1 >/dev/null
  echo "obs_transition_bench: runs"
fi
if [ -x build/bench/obs_shape_bench ] && [ -x build/bench/frei0r_shape_bench ]; then
  bench/shape_cost_bench.sh 1 >/dev/null
  echo "shape_cost_bench: runs"
fi
