#!/usr/bin/env bash
# Builds the Linux library, tools and tests and runs them through CTest;
# the frei0r plugin's suite is test-frei0r.sh's, the OBS module's test-obs.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j "$(nproc)" -LE 'frei0r|obs'
