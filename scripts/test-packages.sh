#!/usr/bin/env bash
# Builds the Debian packages, holds each to lintian (no error, no warning),
# installs them, checks the library, the header, both build files, the tool
# and the frei0r plugin from their installed places, and removes them again.
# The arm64 library packages, cross-built beside them, are installed too
# (multiarch) and their hosts cross-built and run under qemu.
# Then builds the Windows zip and links and runs the example host, under
# Wine, against each of its two trees.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${BUILD_DIR:-build-packages}
work=$(mktemp -d)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

rm -rf "$out/debian"
scripts/build-packages.sh "$out/debian"
debs=("$out"/debian/*.deb)
lintian --fail-on error,warning "${debs[@]}" 2>/dev/null
echo "lintian: ${#debs[@]} packages, no error and no warning"

# arm64 gets the library packages alone: the tool and the plugin would need
# the target's FFmpeg and frei0r development packages.
arm64=$(printf '%s\n' "${debs[@]##*/}" | grep '_arm64\.deb$' | sed 's/_.*//' | sort | paste -sd ' ')
[ "$arm64" = "liblorvantessima-dev liblorvantessima0 liblorvantessima0-dbgsym" ] \
  || { echo "arm64 packages built: '$arm64'" >&2; exit 1; }
# Its dependencies are the target's own runtimes, not the cross toolchain's.
arm64_depends=$(dpkg-deb -f "$out"/debian/liblorvantessima0_*_arm64.deb Depends)
shlibs='^libc6 \(>= [0-9.]+\), libstdc\+\+6 \(>= [0-9.]+\)$'
[[ $arm64_depends =~ $shlibs ]] || { echo "liblorvantessima0:arm64 depends on: $arm64_depends" >&2; exit 1; }

# From here to the purge at the end the packages are on this machine, where
# other suites' install tests could find them: scripts/test.sh, which runs
# the suites side by side, names a lock in LORVANTESSIMA_INSTALL_LOCK that
# every other suite holds shared while it runs; this suite takes it whole.
if [ -n "${LORVANTESSIMA_INSTALL_LOCK:-}" ]; then
  exec 9>>"$LORVANTESSIMA_INSTALL_LOCK"
  flock -x 9
fi

installed=()
for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package):$(dpkg-deb -f "$deb" Architecture)
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
    echo "$name is already installed on this machine; not touching it" >&2
    exit 1
  fi
  case $name in *-dbgsym:*) ;; *) installed+=("$name") ;; esac
done
apt_get() { apt-get -o DPkg::Lock::Timeout=900 -y -qq --no-install-recommends "$@" >/dev/null; }
cleanup() { apt_get purge "${installed[@]}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
# By path, so that apt takes these files and fetches only their
# dependencies; the -dev packages of both architectures side by side, as
# Multi-Arch: same allows only when their common files are the same.
mapfile -t runtime < <(realpath "${debs[@]}" | grep -v -- '-dbgsym_')
apt_get install "${runtime[@]}"

# Each architecture's library in its multiarch folder, built for it; its
# debug symbols only in the -dbgsym package, under the library's build id.
for target in "$arch:$multiarch:X86-64" "arm64:aarch64-linux-gnu:AArch64"; do
  IFS=: read -r deb_arch lib_dir machine <<<"$target"
  library=/usr/lib/$lib_dir/liblorvantessima.so.0
  readelf -h "$library" | grep -Eq "Machine: .*$machine\$" \
    || { echo "$library is not built for $machine:" >&2; readelf -h "$library" | grep Machine >&2; exit 1; }
  if readelf -S "$library" | grep -q '\.debug_info'; then
    echo "$library carries its debug symbols" >&2; exit 1
  fi
  build_id=$(readelf -n "$library" | sed -n 's/.*Build ID: *//p')
  dpkg-deb -c "$out"/debian/liblorvantessima0-dbgsym_*_"$deb_arch".deb \
    | grep "usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" >/dev/null \
    || { echo "liblorvantessima0-dbgsym:$deb_arch lacks the symbols of build id $build_id" >&2; exit 1; }
done
# The loader finds the build machine's through its cache.
library=/usr/lib/$multiarch/liblorvantessima.so.0
ldconfig -p | grep -Eq "liblorvantessima\.so\.0 .*=> (/usr)?/lib/$multiarch/liblorvantessima\.so\.0\$" \
  || { echo "$library is not in the loader cache:" >&2; ldconfig -p | grep lorvantessima >&2
         dpkg-query -W 'liblorvantessima*' >&2; exit 1; }

# Hosts of the -dev package, with no path given; the pkg-config file lies
# where a cross build's pkg-config for this architecture looks.
tests/install/build_hosts.sh "$PWD" "$work" "" cc | grep -c "64 of 64 columns show input 1" | grep -qx 2
[ "$("$multiarch-pkg-config" --variable=libdir lorvantessima)" = "/usr/lib/$multiarch" ]
# Under a cross build's sysroot the flags lead into it.
sysroot_flags=$(PKG_CONFIG_SYSROOT_DIR=/sysroot "$multiarch-pkg-config" --cflags --libs lorvantessima)
[ "$(echo $sysroot_flags)" = "-I/sysroot/usr/include -L/sysroot/usr/lib/$multiarch -llorvantessima" ] \
  || { echo "pkg-config under a sysroot gives: $sysroot_flags" >&2; exit 1; }
echo "installed -dev: find_package and pkg-config hosts build and run; pkg-config fit for a sysroot"

# arm64 hosts of the arm64 -dev package, as a multiarch cross build makes
# them (CMake told only the target and its compilers; pkg-config looking in
# the target's folder), run under qemu with the installed arm64 loader and
# libraries.
printf '%s\n' 'set(CMAKE_SYSTEM_NAME Linux)' 'set(CMAKE_SYSTEM_PROCESSOR aarch64)' \
  'set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)' 'set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)' \
  >"$work/aarch64-multiarch.cmake"
mkdir "$work/arm64"
PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig \
  tests/install/build_hosts.sh "$PWD" "$work/arm64" "" aarch64-linux-gnu-gcc \
    "$work/aarch64-multiarch.cmake" qemu-aarch64 \
  | grep -c "64 of 64 columns show input 1" | grep -qx 2
[ "$(PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig pkg-config --variable=libdir lorvantessima)" \
  = /usr/lib/aarch64-linux-gnu ]
echo "installed arm64 -dev: find_package and pkg-config hosts cross-build and run under qemu"

# The tool from its installed place finds the installed library (its build
# tree is gone) with no RUNPATH and no path of that tree, says the
# packages' version, and has its manual page.
tool=/usr/bin/lorvantessima-render
if readelf -d "$tool" | grep -qE '\((RPATH|RUNPATH)\)'; then
  echo "$tool carries a RUNPATH" >&2; exit 1
fi
if grep -qF "$PWD/build-deb." "$tool"; then
  echo "$tool holds the path of its build tree" >&2; exit 1
fi
version=$(dpkg-query -W -f='${source:Upstream-Version}' "liblorvantessima0:$arch")
[ "$(lorvantessima-render --version)" = "lorvantessima-render $version" ]
lorvantessima-render --quiet --sheet "$work/sheet.png" --size 64x36
test -s "$work/sheet.png"
dpkg -L lorvantessima-render | grep -qx /usr/share/man/man1/lorvantessima-render.1.gz
echo "installed tool: renders with the installed library, version $version, manual page"

# The frei0r plugin, where it was built: melt finds it in /usr/lib/frei0r-1.
if printf '%s\n' "${installed[@]}" | grep -qx "frei0r-plugin-lorvantessima:$arch"; then
  test -f /usr/lib/frei0r-1/lorvantessima.so
  env -u FREI0R_PATH melt -query transitions 2>/dev/null | grep -q 'frei0r\.lorvantessima' \
    || { echo "melt does not list frei0r.lorvantessima from the installed plugin" >&2; exit 1; }
  echo "installed frei0r plugin: melt lists frei0r.lorvantessima"
fi

# The Windows zip: both DLLs, their import libraries, the header and the licence.
for preset in windows-x86 windows-x64; do
  cmake --workflow --preset "$preset-library" >/dev/null
done
cpack --config packaging/CPackWindowsZip.cmake >/dev/null
zip=build-packages/lorvantessima-$version-windows.zip
unzip -q "$zip" -d "$work/zip"
for arch in x86:i686 x64:x86_64; do
  tree=$(echo "$work"/zip/*/"${arch%%:*}")
  for f in bin/lorvantessima.dll lib/liblorvantessima.dll.a include/lorvantessima.h share/doc/lorvantessima/LICENSE; do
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
echo "windows zip: $(basename "$zip"): both trees, with the licence, link and run the example host"
