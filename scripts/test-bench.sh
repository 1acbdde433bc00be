#!/usr/bin/env bash
# Builds the frame-time benchmark and runs each case briefly: a check that it
# builds and runs, not a measurement (docs/benchmarks.md tells how to
# measure).
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-$(nproc)}
# Preset bench: the default tree (build/) with the benchmark required.
cmake --workflow --preset bench
build/bench/compose_frame_bench --benchmark_min_time=0.01
