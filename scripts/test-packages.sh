#!/usr/bin/env bash
# Builds the Debian packages, holds each to lintian (no error, no warning),
# installs them, checks the library, the header, both build files, the tool
# and the frei0r plugin from their installed places, and removes them again.
# Then builds the Windows zip and links and runs the example host, under
# Wine, against each of its two trees.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${BUILD_DIR:-build-packages}
work=$(mktemp -d)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

rm -rf "$out/debian"
scripts/build-packages.sh "$out/debian"
debs=("$out"/debian/*.deb)
lintian --fail-on error,warning "${debs[@]}" 2>/dev/null
echo "lintian: ${#debs[@]} packages, no error and no warning"

installed=()
for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
    echo "$name is already installed on this machine; not touching it" >&2
    exit 1
  fi
  case $name in *-dbgsym) ;; *) installed+=("$name") ;; esac
done
apt_get() { apt-get -o DPkg::Lock::Timeout=900 -y -qq --no-install-recommends "$@" >/dev/null; }
cleanup() { apt_get purge "${installed[@]}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
# By path, so that apt takes these files and fetches only their dependencies.
mapfile -t runtime < <(realpath "${debs[@]}" | grep -v -- '-dbgsym_')
apt_get install "${runtime[@]}"

# The library through the loader, in the multiarch folder; its debug
# symbols only in the -dbgsym package, under the library's build id.
library=/usr/lib/$multiarch/liblorvantessima.so.0
ldconfig -p | grep -Eq "liblorvantessima\.so\.0 .*=> (/usr)?/lib/$multiarch/liblorvantessima\.so\.0\$" \
  || { echo "$library is not in the loader cache:" >&2; ldconfig -p | grep lorvantessima >&2
         dpkg-query -W 'liblorvantessima*' >&2; exit 1; }
if readelf -S "$library" | grep -q '\.debug_info'; then
  echo "$library carries its debug symbols" >&2; exit 1
fi
build_id=$(readelf -n "$library" | sed -n 's/.*Build ID: *//p')
dpkg-deb -c "$out"/debian/liblorvantessima0-dbgsym_*.deb | grep "usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" >/dev/null \
  || { echo "liblorvantessima0-dbgsym lacks the symbols of build id $build_id" >&2; exit 1; }

# Hosts of the -dev package, with no path given; the pkg-config file lies
# where a cross build's pkg-config for this architecture looks.
tests/install/build_hosts.sh "$PWD" "$work" "" cc | grep -c "64 of 64 columns show input 1" | grep -qx 2
[ "$("$multiarch-pkg-config" --variable=libdir lorvantessima)" = "/usr/lib/$multiarch" ]
# Under a cross build's sysroot the flags lead into it.
sysroot_flags=$(PKG_CONFIG_SYSROOT_DIR=/sysroot "$multiarch-pkg-config" --cflags --libs lorvantessima)
[ "$(echo $sysroot_flags)" = "-I/sysroot/usr/include -L/sysroot/usr/lib/$multiarch -llorvantessima" ] \
  || { echo "pkg-config under a sysroot gives: $sysroot_flags" >&2; exit 1; }
echo "installed -dev: find_package and pkg-config hosts build and run; pkg-config fit for a sysroot"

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
version=$(dpkg-query -W -f='${source:Upstream-Version}' liblorvantessima0)
[ "$(lorvantessima-render --version)" = "lorvantessima-render $version" ]
lorvantessima-render --quiet --sheet "$work/sheet.png" --size 64x36
test -s "$work/sheet.png"
dpkg -L lorvantessima-render | grep -qx /usr/share/man/man1/lorvantessima-render.1.gz
echo "installed tool: renders with the installed library, version $version, manual page"

# The frei0r plugin, where it was built: melt finds it in /usr/lib/frei0r-1.
if printf '%s\n' "${installed[@]}" | grep -qx frei0r-plugin-lorvantessima; then
  test -f /usr/lib/frei0r-1/lorvantessima.so
  env -u FREI0R_PATH melt -query transitions 2>/dev/null | grep -q 'frei0r\.lorvantessima' \
    || { echo "melt does not list frei0r.lorvantessima from the installed plugin" >&2; exit 1; }
  echo "installed frei0r plugin: melt lists frei0r.lorvantessima"
fi

# The Windows zip: both DLLs, their import libraries, the header and the licence.
for preset in windows-x86 windows-x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target lorvantessima >/dev/null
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
