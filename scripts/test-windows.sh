#!/usr/bin/env bash
# Cross-builds lorvantessima.dll for 32- and 64-bit Windows and runs, under
# Wine, the same behavioural suites as the Linux build, a C host linked
# through the import library, and the checks of the DLL's export table,
# import table and version resource.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
for preset in windows-x86 windows-x64; do
  echo "--- $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # Wine's first start in a new prefix takes a while; not inside a test.
  tests/windows/run-under-wine.sh "build-$preset/wineprefix"
  ctest --preset "$preset" -j "$jobs"
done
