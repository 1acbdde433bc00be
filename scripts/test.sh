#!/usr/bin/env bash
# Every test of the project, from a fresh machine: installs what is missing,
# builds, and runs each suite in turn. Stops at the first failing suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

suites=(
  scripts/test-linux.sh
  scripts/test-bench.sh
  scripts/test-render.sh
  scripts/test-frei0r.sh
  scripts/test-obs.sh
  scripts/test-sanitizers.sh
  scripts/test-robustness.sh
  scripts/test-windows.sh
  scripts/test-arm64.sh
  scripts/test-i386.sh
  scripts/test-wasm.sh
  scripts/test-packages.sh
)

for suite in "${suites[@]}"; do
  echo "=== $suite"
  "$suite"
done
echo "=== all suites passed"
