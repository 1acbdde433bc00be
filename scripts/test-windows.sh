#!/usr/bin/env bash
# Cross-builds lorvantessima.dll for 32- and 64-bit Windows and runs, under
# Wine, the same behavioural suites as the Linux build, a C host linked
# through the import library, and the checks of the DLL's export table,
# import table and version resource.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
for preset in windows-x86 windows-x64; do
  echo "--- $preset"
  # Wine's first start in a new prefix takes a while; not inside a test.
  # The prefix lies in the build folder, which it may precede.
  tests/windows/run-under-wine.sh "build-$preset/wineprefix"
  cmake --workflow --preset "$preset"
done
