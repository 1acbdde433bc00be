#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, checks the library, the
# header and the tool from their installed places, and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-packages}
work=$(mktemp -d)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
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
echo "installed package: library, header, pkg-config and find_package all work"
