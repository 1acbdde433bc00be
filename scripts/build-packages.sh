#!/usr/bin/env bash
# Builds every Debian package of the project (debian/, dpkg-buildpackage)
# into OUTDIR: liblorvantessima0, liblorvantessima-dev, lorvantessima-render,
# frei0r-plugin-lorvantessima where the plugin is built, and their -dbgsym
# packages; then, where the arm64 cross tools are installed, the arm64
# library packages (liblorvantessima0, liblorvantessima-dev and the -dbgsym).
# --host-arch ARCH builds for ARCH alone. Each build runs on a copy of the
# tree, since dpkg-buildpackage writes its results beside the source folder.
# Usage: build-packages.sh [--host-arch ARCH] OUTDIR
set -euo pipefail
usage() { echo "usage: $0 [--host-arch ARCH] OUTDIR" >&2; exit 2; }
build_arch=$(dpkg-architecture -qDEB_BUILD_ARCH)
arches=()
while [ $# -gt 1 ]; do
  case $1 in
    --host-arch) [ $# -ge 3 ] || usage; arches=("$2"); shift 2 ;;
    *) usage ;;
  esac
done
[ $# -eq 1 ] || usage
mkdir -p "$1"
out=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)

# What a cross build for ARCH lacks on this machine, if anything: the cross
# compiler, and the target's C and C++ runtimes, from which dpkg-shlibdeps
# takes the library's dependencies (scripts/install-deps.sh test installs
# them for arm64).
cross_missing() {
  local type p missing=()
  type=$(dpkg-architecture -a"$1" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  command -v "$type-g++" >/dev/null || missing+=("$type-g++")
  for p in libc6 libstdc++6; do
    dpkg-query -W -f='${Status}' "$p:$1" 2>/dev/null | grep -q "install ok installed" \
      || missing+=("$p:$1")
  done
  echo "${missing[*]}"
}

if [ ${#arches[@]} -eq 0 ]; then
  arches=("$build_arch")
  if [ "$build_arch" != arm64 ]; then
    if [ -z "$(cross_missing arm64)" ]; then
      arches+=(arm64)
    else
      echo "arm64: not built, this machine lacks $(cross_missing arm64)"
    fi
  fi
elif [ "${arches[0]}" != "$build_arch" ] && [ -n "$(cross_missing "${arches[0]}")" ]; then
  echo "${arches[0]}: cannot cross-build, this machine lacks $(cross_missing "${arches[0]}")" >&2
  exit 1
fi

# build ARCH: the packages for ARCH into $out.
build() {
  local host_arch=$1 host_type profiles=() options=${DEB_BUILD_OPTIONS:-} work log
  host_type=$(dpkg-architecture -a"$host_arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  if [ "$host_arch" != "$build_arch" ]; then
    # The tool and the plugins need the target's FFmpeg, frei0r and libobs
    # development packages, which the cross build does not install; the
    # suites run under qemu in scripts/test-arm64.sh instead.
    profiles=(nocheck pkg.lorvantessima.notool pkg.lorvantessima.nofrei0r pkg.lorvantessima.noobs)
    options="$options nocheck"
  else
    # A package whose dependencies this machine lacks is left out through
    # its build profile, as CMake leaves out what it builds.
    "$host_type-pkg-config" --exists libavformat libavcodec libswresample libswscale libavutil \
      || profiles+=(pkg.lorvantessima.notool)
    if [ ! -f "$source/plugins/frei0r/CMakeLists.txt" ] \
      || ! printf '#include <frei0r.h>\n' | "$host_type-gcc" -E -x c - >/dev/null 2>&1; then
      profiles+=(pkg.lorvantessima.nofrei0r)
    fi
    "$host_type-pkg-config" --exists libobs || profiles+=(pkg.lorvantessima.noobs)
    # DEB_BUILD_OPTIONS=nocheck skips the suites, and so needs none of
    # their dependencies.
    [[ " $options " != *" nocheck "* ]] || profiles+=(nocheck)
  fi

  # In the source tree, not /tmp, where anyone can make folders.
  work=$(mktemp -d "$source/build-deb.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/lorvantessima"
  if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked and new files, as a clone with these changes would hold them.
    git -C "$source" ls-files -z --cached --others --exclude-standard \
      | tar -c -C "$source" --null --no-recursion --ignore-failed-read -T - -f - 2>/dev/null \
      | tar -x -C "$work/lorvantessima"
  else
    tar -c -C "$source" --exclude='./build*' --exclude='./.git' . | tar -x -C "$work/lorvantessima"
  fi

  local args=(-b -us -uc -J -a"$host_arch")
  [ ${#profiles[@]} -eq 0 ] || args+=(--build-profiles="$(IFS=,; echo "${profiles[*]}")")
  echo "dpkg-buildpackage ${args[*]}"
  log=$out/dpkg-buildpackage-$host_arch.log
  (cd "$work/lorvantessima" && DEB_BUILD_OPTIONS=${options# } dpkg-buildpackage "${args[@]}") \
    >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    echo "dpkg-buildpackage failed; the last 30 lines of $log are above" >&2
    exit 1
  }
  for deb in "$work"/*.deb; do
    mv "$deb" "$out"/
    echo "built: $out/$(basename "$deb")"
  done
  rm -rf "$work"
  trap - EXIT
}

for arch in "${arches[@]}"; do
  build "$arch"
done
