#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, checks the library, the
# header and the tool from their installed places, and removes it again.
# Then builds the Windows zip and links and runs the example host, under
# Wine, against each of its two trees.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-packages}
work=$(mktemp -d)

# A distribution's binaries carry no RUNPATH: the library is in the loader's cache.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_SKIP_INSTALL_RPATH=ON >/dev/null
cmake --build "$build" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/lorvantessima_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends

if dpkg-query -W -f='${Status}' lorvantessima 2>/dev/null | grep -q "install ok installed"; then
  echo "lorvantessima is already installed on this machine; not touching it" >&2
  exit 1
fi
cleanup() { dpkg -P lorvantessima >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
dpkg -i "$deb" >/dev/null

# The shared library through the system's loader, the header and both build files.
ldconfig -p | grep -q 'liblorvantessima.so.0 ' || { echo "liblorvantessima.so.0 is not in the loader cache" >&2; exit 1; }
cc -std=c99 examples/curtain_example.c $(pkg-config --cflags --libs lorvantessima) -o "$work/pkg-config-host"
"$work/pkg-config-host" | tail -n 1 | grep -q "64 of 64 columns show input 1"
cmake -S tests/install/consumer -B "$work/cmake-host" -G Ninja \
  -DEXAMPLE_SOURCE="$PWD/examples/curtain_example.c" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/consumer" | tail -n 1 | grep -q "64 of 64 columns show input 1"
# The tool from its installed place finds the installed library by itself,
# with no RUNPATH, no path of the build tree, and the build tree gone.
if readelf -d /usr/bin/lorvantessima-render | grep -qE '\((RPATH|RUNPATH)\)'; then
  echo "the packaged tool carries a RUNPATH" >&2; exit 1
fi
if grep -qF "$(cd "$build" && pwd -P)" /usr/bin/lorvantessima-render; then
  echo "the packaged tool holds the build tree's path" >&2; exit 1
fi
mv "$build" "$build.away"
trap 'mv "$build.away" "$build"; cleanup' EXIT
/usr/bin/lorvantessima-render --quiet --sheet "$work/sheet.png" --size 64x36
mv "$build.away" "$build"
trap cleanup EXIT
test -s "$work/sheet.png"
echo "installed package: library, header, pkg-config, find_package and the tool all work"

# The Windows zip: both DLLs, their import libraries and the header.
for preset in windows-x86 windows-x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target lorvantessima >/dev/null
done
cpack --config packaging/CPackWindowsZip.cmake >/dev/null
zip=build-packages/lorvantessima-$(dpkg-deb -f "$deb" Version)-windows.zip
unzip -q "$zip" -d "$work/zip"
for arch in x86:i686 x64:x86_64; do
  tree=$(echo "$work"/zip/*/"${arch%%:*}")
  for f in bin/lorvantessima.dll lib/liblorvantessima.dll.a include/lorvantessima.h; do
    [ -f "$tree/$f" ] || { echo "$zip lacks ${arch%%:*}/$f" >&2; exit 1; }
  done
  host=$work/host-${arch%%:*}.exe
  "${arch#*:}-w64-mingw32-gcc" -std=c99 examples/curtain_example.c \
    $(PKG_CONFIG_PATH=$tree/lib/pkgconfig pkg-config --cflags --libs lorvantessima) -o "$host"
  cp "$tree/bin/lorvantessima.dll" "$work/"
  tests/windows/run-under-wine.sh "build-windows-${arch%%:*}/wineprefix" "$host" \
    | tail -n 1 | grep -q "64 of 64 columns show input 1"
  rm "$work/lorvantessima.dll"
done
echo "windows zip: $(basename "$zip"): both trees link and run the example host"
