#!/usr/bin/env bash
# Builds the Linux library, tools and tests and runs them through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j "$(nproc)"
