#!/usr/bin/env bash
# The WebAssembly build: both its builds (SIMD128 and scalar) with
# emscripten, the library's suites and fuzz seeds under node, the module's
# plain-f64 check, the package's surface and its frames under node, the
# packed package's surface, its TypeScript declarations, its frames in headless Chromium against the
# native library's frame hashes, and the page driven in Chromium. The native library writes the reference hashes first.
# Chromium also plays the render tool's --smart joins (VP9 in WebM, H.264 in
# MP4), where the tool is built.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

echo "--- native reference"
cmake --preset default >/dev/null
native=(lorvantessima frame_hashes shape_frame_hashes)
# The tool, for the --smart joins, only where FFmpeg's libraries let the
# build have it; the test says it skips otherwise.
if ninja -C build -t targets all | grep '^lorvantessima-render:' >/dev/null; then native+=(lorvantessima-render); fi
cmake --build --preset default -j "$jobs" --target "${native[@]}"
mkdir -p build-wasm
hashes=$PWD/build-wasm/native-frame-hashes.txt
build/tests/wasm/frame_hashes tests/wasm/frame_cases.txt >"$hashes.new"
mv "$hashes.new" "$hashes"
shape_hashes=$PWD/build-wasm/native-shape-hashes.txt
build/tests/wasm/shape_frame_hashes tests/wasm/shape_cases.txt >"$shape_hashes.new"
mv "$shape_hashes.new" "$shape_hashes"

for preset in wasm wasm-scalar; do
  echo "--- $preset"
  cmake --preset "$preset" -DLORVANTESSIMA_NATIVE_FRAME_HASHES="$hashes" \
    -DLORVANTESSIMA_NATIVE_SHAPE_HASHES="$shape_hashes" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "--- the npm package"
(cd build-wasm/bindings/wasm/package && npm pack --silent --pack-destination .. >/dev/null)
tarball=$(ls build-wasm/bindings/wasm/lorvantessima-*.tgz)
echo "$tarball"
# What npm packed is the whole package: its surface tests pass on it unpacked.
unpacked=build-wasm/bindings/wasm/unpacked
rm -rf "$unpacked" && mkdir -p "$unpacked" && tar -xzf "$tarball" -C "$unpacked"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-wasm/CMakeCache.txt)
LORVANTESSIMA_PACKAGE=$PWD/$unpacked/package LORVANTESSIMA_PROJECT_VERSION=$version \
  node --test tests/wasm/package_api_test.mjs >"$unpacked.log" 2>&1 ||
  { cat "$unpacked.log"; echo "the packed package fails its surface tests"; exit 1; }
echo "the packed package passes its surface tests"

echo "--- the package's TypeScript declarations"
(cd tests/wasm && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
cp tests/wasm/types_check.mts build-wasm/bindings/wasm/types_check.mts
tests/wasm/node_modules/.bin/tsc --noEmit --strict --target es2022 --module nodenext \
  --moduleResolution nodenext --lib es2022,dom build-wasm/bindings/wasm/types_check.mts
# By name, as an installed package is seen: require() and the single file.
types=build-wasm/bindings/wasm/types
rm -rf "$types" && mkdir -p "$types/node_modules"
ln -s ../../package "$types/node_modules/lorvantessima"
cp tests/wasm/types_check_require.cts "$types/"
tests/wasm/node_modules/.bin/tsc --noEmit --strict --target es2022 --module nodenext \
  --moduleResolution nodenext --lib es2022,dom "$types/types_check_require.cts"
echo "types_check.mts and types_check_require.cts compile"

echo "--- Chromium"
node tests/wasm/browser_test.mjs build-wasm/site build-wasm-scalar/bindings/wasm/package "$hashes" "$shape_hashes"

echo "--- --smart joins in Chromium"
node tests/wasm/smart_join_playback_test.mjs build/tools/lorvantessima-render/lorvantessima-render
