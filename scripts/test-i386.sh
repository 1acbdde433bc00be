#!/usr/bin/env bash
# Cross-builds the library, the render tool and their test suites for
# 32-bit x86 Linux (i686) and runs them on this x86-64 machine, under the
# i386 loader: the behavioural, internal, equivalence (SSE2 twin against the
# plain kernel) and thread suites, the example host, the fuzz seeds, the
# export and fused-multiply-add checks, the install test and the tool's
# suites, where a 32-bit long would wrap the counts of frames, samples and
# bytes that the tool plans. The tool is built where FFmpeg's i386
# development packages are installed (scripts/install-deps.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
cmake --workflow --preset linux-i386
