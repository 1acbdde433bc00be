#!/usr/bin/env bash
# Builds the Linux library, tools and tests and runs them through CTest;
# the frei0r plugin's suite is test-frei0r.sh's, the OBS module's test-obs.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
# JOBS (default: every CPU this process may use) bounds the build and CTest.
jobs=${JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
# Configure, build and test preset "linux": every test but labels frei0r and obs.
cmake --workflow --preset linux
