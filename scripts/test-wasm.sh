#!/usr/bin/env bash
# The WebAssembly build: both its builds (SIMD128 and scalar) with
# emscripten, the library's suites and fuzz seeds under node, the module's
# plain-f64 check, the package's surface and its frames under node, its
# TypeScript declarations, its frames in headless Chromium against the
# native library's frame hashes, and the page driven in Chromium. The native library writes the reference hashes first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

echo "--- native reference"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target lorvantessima frame_hashes
mkdir -p build-wasm
hashes=$PWD/build-wasm/native-frame-hashes.txt
build/tests/wasm/frame_hashes tests/wasm/frame_cases.txt >"$hashes.new"
mv "$hashes.new" "$hashes"

for preset in wasm wasm-scalar; do
  echo "--- $preset"
  cmake --preset "$preset" -DLORVANTESSIMA_NATIVE_FRAME_HASHES="$hashes" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "--- the npm package"
(cd build-wasm/bindings/wasm/package && npm pack --silent --pack-destination .. >/dev/null)
ls build-wasm/bindings/wasm/lorvantessima-*.tgz

echo "--- the package's TypeScript declarations"
(cd tests/wasm && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
cp tests/wasm/types_check.mts build-wasm/bindings/wasm/types_check.mts
tests/wasm/node_modules/.bin/tsc --noEmit --strict --target es2022 --module nodenext \
  --moduleResolution nodenext --lib es2022,dom build-wasm/bindings/wasm/types_check.mts
echo "types_check.mts compiles"

echo "--- Chromium"
node tests/wasm/browser_test.mjs build-wasm/site build-wasm-scalar/bindings/wasm/package "$hashes"
