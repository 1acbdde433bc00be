#!/usr/bin/env bash
# Builds the frame-time benchmark and runs each case briefly: a check that it
# builds and runs, not a measurement (README, "Benchmark", tells how to
# measure).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default -DLORVANTESSIMA_BENCHMARKS=ON >/dev/null
cmake --build --preset default --target compose_frame_bench
build/bench/compose_frame_bench --benchmark_min_time=0.01
