#!/usr/bin/env bash
# Builds the source package and, from it, the Debian packages for this
# machine, arm64 and i386; holds them all to lintian --pedantic (nothing but
# the documented overrides), their builds to Debian's flags without
# -Werror, and each package whose i386 code has SSE2 instructions to a
# Pre-Depends on sse2-support; installs every build tree the README names
# into a staging folder and builds the example against it; rebuilds this machine's packages in another
# folder, at another time, with another umask and without the suites, and
# compares them byte for byte with the first build. Installs them (arm64's
# and i386's libraries beside this machine's, multiarch) and runs the
# autopkgtests (debian/tests) on this machine, then each again with only
# the programs its Depends bring on PATH; checks each architecture's
# library and debug symbols, cross-builds hosts of the arm64 and i386 -dev
# packages and runs them (under qemu, under the i386 loader), and runs the
# arm64 and i386 tools and frei0r plugins unpacked from their packages.
# Then builds the Windows zip and links and runs the example host, under
# Wine, against each of its two trees.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${BUILD_DIR:-build-packages}
work=$(mktemp -d)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
jobs=${JOBS:-$(nproc)}
cross=(arm64 i386)
# Each step's line says when it ended, in seconds from the start.
say() { echo "[${SECONDS} s] $*"; }

rm -rf "$out/debian"
scripts/build-packages.sh --source "$out/debian"
say "source package and binary packages built"
debs=("$out"/debian/*.deb)
dsc=$(echo "$out"/debian/lorvantessima_*.dsc)
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
upstream=${version%-*}

# The second build, beside the checks: from the same source package, in a
# folder of another depth and name, a later time in another zone, umask
# 002, nocheck (which must change no package).
rebuild() {
  local dir=$work/rebuild/under/another/folder
  mkdir -p "$dir"
  umask 002
  dpkg-source -x "$dsc" "$dir/lorvantessima-$upstream"
  cd "$dir/lorvantessima-$upstream"
  TZ=Pacific/Kiritimati DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
    dpkg-buildpackage -b -us -uc -Pnocheck
}
rebuild >"$out/debian/rebuild.log" 2>&1 &
rebuild_pid=$!

output=$(lintian --pedantic -I -E "${debs[@]}" "$dsc" 2>&1) \
  || { echo "$output" >&2; echo "lintian failed" >&2; exit 1; }
# An override of a word that machine code spells by chance falls unused
# when the code changes; that alone (and lintian's note counting it) is no
# finding.
output=$(echo "$output" | grep -v -e '^running with root privileges' \
  -e ': unused-override spelling-error-in-binary ' -e '^N: [0-9]* hints\? overridden' || true)
[ -z "$output" ] || { echo "$output" >&2; echo "lintian --pedantic -I -E has findings" >&2; exit 1; }
say "lintian --pedantic -I -E: the source package and ${#debs[@]} binary packages, nothing but the overrides"

# Warnings are not errors in a distribution's build: no compile command of
# any architecture's build has -Werror (dh_auto_build prints each command;
# -Werror=format-security is one of Debian's own hardening flags).
for a in "$arch" "${cross[@]}"; do
  log=$out/debian/dpkg-buildpackage-$a.log
  grep -qE ' -c [^ ]*/src/filter/' "$log" || { echo "$log shows no compile commands" >&2; exit 1; }
  werror=$(grep -cE -- '-Werror( |$)' "$log" || true)
  [ "$werror" -eq 0 ] || { echo "$werror compile commands of the $a package build have -Werror" >&2; exit 1; }
done
say "package builds of $arch ${cross[*]}: no -Werror"

# SSE2 on i386: each package whose code has SSE2 instructions (objdump:
# double-precision or packed-integer operations on XMM registers)
# pre-depends on sse2-support there, and no other package does.
sse2_code() {  # DEB: the ELF files of the package with SSE2 instructions
  local root file
  root=$(mktemp -d "$work/sse2.XXXXXX")
  dpkg-deb -x "$1" "$root"
  find "$root" -type f | while read -r file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    if objdump -d --no-show-raw-insn "$file" \
      | grep -E '^ +[0-9a-f]+:'$'\t''([a-z]+(sd|pd)|movdq[au]|movq|movd|p[a-z0-9]+) +.*%xmm' >/dev/null; then
      echo "${file#"$root"}"
    fi
  done
}
sse2_packages=()
for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package) deb_arch=$(dpkg-deb -f "$deb" Architecture)
  case $name in *-dbgsym) continue ;; esac
  pre_depends=$(dpkg-deb -f "$deb" Pre-Depends)
  if [ "$deb_arch" = i386 ] && [ -n "$(sse2_code "$deb")" ]; then
    [[ ", $pre_depends, " == *", sse2-support, "* ]] \
      || { echo "$name:i386 has SSE2 code ($(sse2_code "$deb" | paste -sd ' ')) but Pre-Depends: '$pre_depends'" >&2; exit 1; }
    sse2_packages+=("$name")
  elif [[ $pre_depends == *sse2-support* ]]; then
    echo "$name:$deb_arch pre-depends on sse2-support without SSE2 code of its own" >&2; exit 1
  fi
done
[ ${#sse2_packages[@]} -gt 0 ] || { echo "no i386 package has SSE2 code: the check sees nothing" >&2; exit 1; }
say "i386 packages with SSE2 code, each pre-depending on sse2-support: ${sse2_packages[*]}"

# Every build tree the README names, installed into a staging folder, whole
# or not at all, with and without frei0r.h; the example built against each.
CMAKE_BUILD_PARALLEL_LEVEL=$jobs tests/install/staged_installs.sh . "$work/staged" \
  | while read -r line; do say "staged install: $line"; done

# Every architecture gets the same packages, each its libraries' runtimes
# as dependencies (on i386 libgcc-s1 as well), not the cross toolchain's;
# but for the OBS module, built on amd64 alone (debian/README.source), the
# MLT module, which the cross builds leave out (another architecture's MLT
# is not installed here: scripts/install-deps.sh), and the Python module,
# which pybuild builds for this machine's Python alone.
packages_of() { printf '%s\n' "${debs[@]##*/}" | grep "_$1\.deb\$" | sed 's/_.*//' | sort | paste -sd ' '; }
expected=$(packages_of "$arch" | tr ' ' '\n' |
  grep -v -e '^obs-plugin-lorvantessima' -e '^mlt-module-lorvantessima' -e '^python3-lorvantessima' | paste -sd ' ')
shlibs='^libc6 \(>= [0-9.]+\), (libgcc-s1 \(>= [0-9.]+\), )?libstdc\+\+6 \(>= [0-9.]+\)$'
for a in "${cross[@]}"; do
  [ "$(packages_of "$a")" = "$expected" ] \
    || { echo "$a packages built: '$(packages_of "$a")', $arch's: '$expected'" >&2; exit 1; }
  depends=$(dpkg-deb -f "$out"/debian/liblorvantessima0_*_"$a".deb Depends)
  [[ $depends =~ $shlibs ]] || { echo "liblorvantessima0:$a depends on: $depends" >&2; exit 1; }
done
say "packages for $arch: $(packages_of "$arch"); for ${cross[*]}: $expected"

# This machine's packages, and the libraries of the others: Multi-Arch:
# same lets the -dev packages of all three lie side by side only where their
# common files are the same. The other architectures' tool and plugin
# would replace this machine's, and are run unpacked instead.
# From here to the purge at the end the packages are on this machine, where
# other suites' install tests could find them: scripts/test.sh, which runs
# the suites side by side, names a lock in LORVANTESSIMA_INSTALL_LOCK that
# every other suite holds shared while it runs; this suite takes it whole.
if [ -n "${LORVANTESSIMA_INSTALL_LOCK:-}" ]; then
  exec 9>>"$LORVANTESSIMA_INSTALL_LOCK"
  flock -x 9
fi

to_install=()
for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package) deb_arch=$(dpkg-deb -f "$deb" Architecture)
  case $name in *-dbgsym) continue ;; esac
  if [ "$deb_arch" != "$arch" ] && [[ $name != liblorvantessima* ]]; then continue; fi
  if dpkg-query -W -f='${Status}' "$name:$deb_arch" 2>/dev/null | grep -q "install ok installed"; then
    echo "$name:$deb_arch is already installed on this machine; not touching it" >&2
    exit 1
  fi
  to_install+=("$(realpath "$deb")")
  installed+=("$name:$deb_arch")
done
apt_get() { apt-get -o DPkg::Lock::Timeout=900 -y -qq --no-install-recommends "$@" >/dev/null; }
cleanup() {
  kill "$rebuild_pid" 2>/dev/null || true
  apt_get purge "${installed[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# By path, so that apt takes these files and fetches only their dependencies.
apt_get install "${to_install[@]}"

# The autopkgtests, as a sponsor runs them, on this machine, against the
# packages just installed (-B: none built, none given: handing autopkgtest
# the .debs as well would only have it install them again, at twice the
# time).
autopkgtest -B --output-dir "$work/autopkgtest" "$dsc" -- null >"$out/debian/autopkgtest.log" 2>&1 \
  || { tail -n 40 "$out/debian/autopkgtest.log" >&2; echo "autopkgtest failed; its log: $out/debian/autopkgtest.log" >&2; exit 1; }
tests=$(sed -n 's/^Tests: *//p' debian/tests/control)
for t in $tests; do
  grep -qE "^$t +PASS" "$work/autopkgtest/summary" || { cat "$work/autopkgtest/summary" >&2; exit 1; }
done
say "autopkgtest -- null: $(awk '{print $1, $2}' "$work/autopkgtest/summary" | paste -sd ',' | sed 's/,/, /g')"

# Each test again, with only the programs of its Depends and of the base
# system on PATH, as on a minimal testbed; the tool's test fails without
# binutils, whose readelf it needs.
for t in $tests; do
  tests/install/autopkgtest_depends_only.sh "$PWD" "$t" "$work/depends-only-$t" \
    >"$out/debian/depends-only-$t.log" 2>&1 \
    || { tail -n 30 "$out/debian/depends-only-$t.log" >&2; echo "autopkgtest $t fails with only its Depends" >&2; exit 1; }
done
if tests/install/autopkgtest_depends_only.sh "$PWD" installed-tool "$work/depends-only-x" binutils \
  >"$out/debian/depends-only-without-binutils.log" 2>&1; then
  echo "autopkgtest installed-tool passes without binutils, whose readelf it runs" >&2; exit 1
fi
say "autopkgtests with only their Depends on PATH: $(echo $tests | sed 's/ /, /g') pass; installed-tool fails without binutils"

# Each architecture's library in its multiarch folder, built for it; its
# debug symbols only in the -dbgsym package, under the library's build id.
for target in "$arch:$multiarch:X86-64" "arm64:aarch64-linux-gnu:AArch64" "i386:i386-linux-gnu:Intel 80386"; do
  IFS=: read -r deb_arch lib_dir machine <<<"$target"
  library=/usr/lib/$lib_dir/liblorvantessima.so.0
  readelf -h "$library" | grep -E "Machine: .*$machine\$" >/dev/null \
    || { echo "$library is not built for $machine:" >&2; readelf -h "$library" | grep Machine >&2; exit 1; }
  if readelf -S "$library" | grep '\.debug_info' >/dev/null; then
    echo "$library carries its debug symbols" >&2; exit 1
  fi
  build_id=$(readelf -n "$library" | sed -n 's/.*Build ID: *//p')
  dpkg-deb -c "$out"/debian/liblorvantessima0-dbgsym_*_"$deb_arch".deb \
    | grep "usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" >/dev/null \
    || { echo "liblorvantessima0-dbgsym:$deb_arch lacks the symbols of build id $build_id" >&2; exit 1; }
done
# The loader finds the build machine's through its cache (grep reads all of
# ldconfig's list: stopping at the first match would fail the pipeline).
library=/usr/lib/$multiarch/liblorvantessima.so.0
ldconfig -p | grep -E "liblorvantessima\.so\.0 .*=> (/usr)?/lib/$multiarch/liblorvantessima\.so\.0\$" >/dev/null \
  || { echo "$library is not in the loader cache:" >&2; ldconfig -p | grep lorvantessima >&2
         dpkg-query -W 'liblorvantessima*' >&2; exit 1; }
# Under a cross build's sysroot the pkg-config flags lead into it.
sysroot_flags=$(PKG_CONFIG_SYSROOT_DIR=/sysroot "$multiarch-pkg-config" --cflags --libs lorvantessima)
[ "$(echo $sysroot_flags)" = "-I/sysroot/usr/include -L/sysroot/usr/lib/$multiarch -llorvantessima" ] \
  || { echo "pkg-config under a sysroot gives: $sysroot_flags" >&2; exit 1; }
say "libraries of $arch ${cross[*]}: built for each, symbols in -dbgsym; pkg-config fit for a sysroot"

# Hosts of the arm64 and i386 -dev packages, as a multiarch cross build
# makes them (CMake told only the target and its compilers; pkg-config
# looking in the target's folder), run under qemu and the i386 loader with
# the installed libraries; then the tool and the frei0r plugin unpacked
# from their packages.
for target in "arm64:aarch64-linux-gnu:aarch64:aarch64-linux-gnu-gcc:qemu-aarch64" \
              "i386:i386-linux-gnu:i686:i686-linux-gnu-gcc:"; do
  IFS=: read -r deb_arch lib_dir processor cc emulator <<<"$target"
  printf '%s\n' 'set(CMAKE_SYSTEM_NAME Linux)' "set(CMAKE_SYSTEM_PROCESSOR $processor)" \
    "set(CMAKE_C_COMPILER $cc)" "set(CMAKE_CXX_COMPILER ${cc%gcc}g++)" \
    >"$work/$deb_arch-multiarch.cmake"
  mkdir "$work/$deb_arch"
  PKG_CONFIG_LIBDIR=/usr/lib/$lib_dir/pkgconfig \
    tests/install/build_hosts.sh /usr/share/doc/liblorvantessima-dev/examples "$work/$deb_arch" "" "$cc" \
      "$work/$deb_arch-multiarch.cmake" $emulator \
    | grep -c "64 of 64 columns show input 1" | grep -qx 2 \
    || { echo "the $deb_arch hosts do not run" >&2; exit 1; }
  [ "$(PKG_CONFIG_LIBDIR=/usr/lib/$lib_dir/pkgconfig pkg-config --variable=libdir lorvantessima)" \
    = "/usr/lib/$lib_dir" ]

  root=$work/root-$deb_arch
  for p in lorvantessima-render frei0r-plugin-lorvantessima; do
    dpkg-deb -x "$out"/debian/"$p"_*_"$deb_arch".deb "$root"
  done
  tests/install/installed_tool.sh "$root/usr/bin/lorvantessima-render" "$upstream" \
    "$work/tool-$deb_arch" $emulator >/dev/null
  tests/install/installed_frei0r.sh "$root/usr/lib/frei0r-1/lorvantessima.so" \
    "$work/frei0r-$deb_arch" "$cc" $emulator >/dev/null
  say "$deb_arch: -dev hosts cross-built and run${emulator:+ under $emulator}; the tool's frames," \
    "sheet and video right, 5*10^13 frames refused; the frei0r plugin mixes"
done

# The second build's packages are the first's, byte for byte.
wait "$rebuild_pid" || { tail -n 30 "$out/debian/rebuild.log" >&2; echo "the second build failed" >&2; exit 1; }
rebuilt=("$work"/rebuild/under/another/folder/*.deb)
[ "$(printf '%s\n' "${rebuilt[@]##*/}" | paste -sd ' ')" \
  = "$(printf '%s\n' "${debs[@]##*/}" | grep "_$arch\.deb\$" | paste -sd ' ')" ] \
  || { echo "the second build made other packages: ${rebuilt[*]##*/}" >&2; exit 1; }
for deb in "${rebuilt[@]}"; do
  cmp "$deb" "$out/debian/${deb##*/}" \
    || { echo "${deb##*/} differs between two builds" >&2; exit 1; }
done
say "reproducible: ${#rebuilt[@]} $arch packages identical from another folder, time zone and umask, with nocheck"

# The Windows zip: both DLLs, their import libraries, the header and the licence.
for preset in windows-x86 windows-x64; do
  cmake --workflow --preset "$preset-library" >/dev/null
done
cpack --config packaging/CPackWindowsZip.cmake >/dev/null
zip=build-packages/lorvantessima-$upstream-windows.zip
unzip -q "$zip" -d "$work/zip"
for target in x86:i686 x64:x86_64; do
  tree=$(echo "$work"/zip/*/"${target%%:*}")
  for f in bin/lorvantessima.dll lib/liblorvantessima.dll.a include/lorvantessima.h share/doc/lorvantessima/LICENSE; do
    [ -f "$tree/$f" ] || { echo "$zip lacks ${target%%:*}/$f" >&2; exit 1; }
  done
  host=$work/host-${target%%:*}.exe
  "${target#*:}-w64-mingw32-gcc" -std=c99 examples/curtain_example.c \
    $(PKG_CONFIG_PATH=$tree/lib/pkgconfig pkg-config --cflags --libs lorvantessima) -o "$host"
  cp "$tree/bin/lorvantessima.dll" "$work/"
  tests/windows/run-under-wine.sh "build-windows-${target%%:*}/wineprefix" "$host" \
    | tail -n 1 | grep -q "64 of 64 columns show input 1"
  rm "$work/lorvantessima.dll"
done
say "windows zip: $(basename "$zip"): both trees, with the licence, link and run the example host"
