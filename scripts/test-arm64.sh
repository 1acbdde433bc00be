#!/usr/bin/env bash
# Cross-builds the library and its test suites for 64-bit ARM Linux and runs
# them under qemu's user-mode emulator: the behavioural, internal,
# equivalence (NEON twin against the plain kernel) and thread suites, the
# example host, the fuzz seeds, the export and fused-multiply-add checks and
# the install test. The render tool needs the target's FFmpeg and is not
# part of this build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
cmake --workflow --preset linux-arm64
