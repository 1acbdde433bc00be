#!/usr/bin/env bash
# The Python extension: builds the library alone in build-python/, then the
# extension against it with pip from the source folder (Debian's setuptools,
# no build isolation, no index: offline), installed into build-python/site,
# and runs its pytest suite there against the library's own frames (ctypes
# on the same build). pytest's "no tests collected" (status 5) fails too.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
tree=build-python
python=/usr/bin/python3   # Debian's, whose NumPy, PyAV and Pillow are installed

# The suite skips the examples' tests without PyAV or Pillow; here they
# must run (scripts/install-deps.sh installs both).
"$python" -c 'import numpy, av, PIL, pytest' \
  || { echo "NumPy, PyAV, Pillow or pytest is missing: run scripts/install-deps.sh" >&2; exit 1; }

echo "--- the library"
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DLORVANTESSIMA_BENCHMARKS=OFF -DLORVANTESSIMA_TOOL=OFF -DLORVANTESSIMA_FREI0R=OFF \
  -DLORVANTESSIMA_OBS=OFF >/dev/null
cmake --build "$tree" -j "$jobs" --target lorvantessima

echo "--- the extension (pip install --no-build-isolation)"
rm -rf "$tree/site" bindings/python/build
LORVANTESSIMA_INCLUDE_DIR=$PWD/include LORVANTESSIMA_LIBRARY_DIR=$PWD/$tree/src \
  "$python" -m pip install --quiet --no-build-isolation --no-deps --no-index \
  --root-user-action=ignore --target "$tree/site" bindings/python
ls "$tree"/site/lorvantessima/

echo "--- pytest"
status=0
(cd tests/python && LD_LIBRARY_PATH=$PWD/../../$tree/src PYTHONPATH=$PWD/../../$tree/site \
  LORVANTESSIMA_LIBRARY=$PWD/../../$tree/src/liblorvantessima.so.0 \
  LORVANTESSIMA_EXAMPLES=$PWD/../../bindings/python/examples \
  "$python" -m pytest -p no:cacheprovider -q -rs) || status=$?
if [ "$status" -eq 5 ]; then
  echo "pytest collected no tests" >&2
  exit 1
fi
exit "$status"
