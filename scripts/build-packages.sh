#!/usr/bin/env bash
# Builds the Debian packages of the project (debian/, dpkg-buildpackage)
# into OUTDIR: for this machine's architecture, then, side by side, for
# each other architecture (arm64, i386) whose cross compiler and C and C++
# runtimes are installed. Each architecture gets every package whose build
# dependencies are installed for it; the others are left out through their
# build profiles (pkg.lorvantessima.notool, ...). A cross build skips the
# suites (nocheck): scripts/test-arm64.sh and scripts/test-i386.sh run them
# under qemu and the i386 loader, scripts/test-packages.sh tests what was
# packaged.
#
# --source first makes the source package from a commit (REF, HEAD unless
# --ref names another, such as a release's tag): the upstream tarball by
# git archive, debian/ left out, then the .dsc and the Debian tarball
# beside it; the binary packages are then built from that source package,
# unpacked, as a buildd would; --source-only stops there. Without --source
# they are built from a copy of the working tree, uncommitted changes
# included.
#
# Every build uses all of this machine's cores, unless DEB_BUILD_OPTIONS
# says parallel=N or JOBS=N is set. Each architecture's whole log is
# OUTDIR/dpkg-buildpackage-ARCH.log.
# Usage: build-packages.sh [--host-arch ARCH] [--source|--source-only [--ref REF]] OUTDIR
set -euo pipefail
usage() { echo "usage: $0 [--host-arch ARCH] [--source|--source-only [--ref REF]] OUTDIR" >&2; exit 2; }
build_arch=$(dpkg-architecture -qDEB_BUILD_ARCH)
arches=() source_package=false binaries=true ref=HEAD
while [ $# -gt 1 ]; do
  case $1 in
    --host-arch) [ $# -ge 3 ] || usage; arches=("$2"); shift 2 ;;
    --source) source_package=true; shift ;;
    --source-only) source_package=true binaries=false; shift ;;
    --ref) [ $# -ge 3 ] || usage; ref=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ $# -eq 1 ] || usage
mkdir -p "$1"
out=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)

jobs=${JOBS:-$(nproc)}
if [[ " ${DEB_BUILD_OPTIONS:-} " =~ \ parallel=([0-9]+)\  ]]; then
  jobs=${BASH_REMATCH[1]}
fi

# What a cross build for ARCH lacks on this machine, if anything: the cross
# compiler, and the target's C and C++ runtimes, from which dpkg-shlibdeps
# takes the packages' dependencies (scripts/install-deps.sh test installs
# them, and the targets' build dependencies).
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
  for arch in arm64 i386; do
    [ "$arch" != "$build_arch" ] || continue
    if [ -z "$(cross_missing "$arch")" ]; then
      arches+=("$arch")
    else
      echo "$arch: not built, this machine lacks $(cross_missing "$arch")"
    fi
  done
elif [ "${arches[0]}" != "$build_arch" ] && [ -n "$(cross_missing "${arches[0]}")" ]; then
  echo "${arches[0]}: cannot cross-build, this machine lacks $(cross_missing "${arches[0]}")" >&2
  exit 1
fi

# In the source tree, not /tmp, where anyone can make folders.
scratch=$(mktemp -d "$source/build-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
upstream=${version%-*}
if $source_package; then
  commit=$(git -C "$source" rev-parse --verify "$ref^{commit}")
  if [ "$ref" = HEAD ] && [ -n "$(git -C "$source" status --porcelain --untracked-files=no)" ]; then
    echo "source package: from HEAD ($commit); the working tree's uncommitted changes are not in it"
  fi
  orig=$out/lorvantessima_$upstream.orig.tar.xz
  git -C "$source" archive --format=tar --prefix="lorvantessima-$upstream/" "$commit" \
    -- . ':(exclude)debian' | xz -T1 -6 >"$orig"
  mkdir "$scratch/source"
  git -C "$source" archive --format=tar --prefix="lorvantessima-$upstream/" "$commit" \
    | tar -x -C "$scratch/source"
  (cd "$scratch/source" && cp "$orig" . && dpkg-source -b "lorvantessima-$upstream") \
    >"$out/dpkg-source.log" 2>&1 || { cat "$out/dpkg-source.log" >&2; exit 1; }
  for f in "$scratch/source"/lorvantessima_"$version".{dsc,debian.tar.xz}; do
    mv "$f" "$out"/
    echo "built: $out/$(basename "$f")"
  done
  echo "built: $orig (git archive $commit)"
fi
$binaries || exit 0

# The profiles that leave out a package of debian/control, and of them
# those that ARCH needs: a package is built where its build dependencies
# (all but those of the suites, for a cross build) are installed.
package_profiles=$(grep -o 'pkg\.lorvantessima\.no[a-z0-9]*' "$source/debian/control" | sort -u)
profiles_for() {
  local arch=$1 base=$2 left_out p trial
  left_out=$package_profiles
  for p in $package_profiles; do
    trial=$(echo $base $left_out | tr ' ' '\n' | grep -vx "$p" | paste -sd, || true)
    if dpkg-checkbuilddeps -a "$arch" ${trial:+-P "$trial"} "$source/debian/control" \
      >/dev/null 2>&1; then
      left_out=$(echo $left_out | tr ' ' '\n' | grep -vx "$p" || true)
    fi
  done
  echo $left_out
}

# build ARCH: the packages for ARCH into $out.
build() {
  local host_arch=$1 profiles options=${DEB_BUILD_OPTIONS:-} base="" work log
  if [ "$host_arch" != "$build_arch" ] || [[ " $options " == *" nocheck "* ]]; then
    # DEB_BUILD_OPTIONS=nocheck skips the suites, and so needs none of
    # their dependencies.
    base=nocheck
    [[ " $options " == *" nocheck "* ]] || options="$options nocheck"
  fi
  profiles=$(profiles_for "$host_arch" "$base")
  profiles=$(echo $base $profiles | tr ' ' ',')

  work=$scratch/$host_arch
  mkdir "$work"
  if $source_package; then
    # Unsigned, as made above: its warning saying so is left out.
    dpkg-source -x "$out/lorvantessima_$version.dsc" "$work/lorvantessima" >"$work/unpack.log" 2>&1 \
      || { cat "$work/unpack.log" >&2; return 1; }
  else
    mkdir "$work/lorvantessima"
    if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      # Tracked and new files, as a clone with these changes would hold them.
      git -C "$source" ls-files -z --cached --others --exclude-standard \
        | tar -c -C "$source" --null --no-recursion --ignore-failed-read -T - -f - 2>/dev/null \
        | tar -x -C "$work/lorvantessima"
    else
      tar -c -C "$source" --exclude='./build*' --exclude='./.git' . | tar -x -C "$work/lorvantessima"
    fi
  fi

  local args=(-b -us -uc -j"$jobs" -a"$host_arch")
  [ -z "$profiles" ] || args+=(--build-profiles="$profiles")
  echo "$host_arch: dpkg-buildpackage ${args[*]}"
  log=$out/dpkg-buildpackage-$host_arch.log
  (cd "$work/lorvantessima" && DEB_BUILD_OPTIONS=${options# } dpkg-buildpackage "${args[@]}") \
    >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    echo "$host_arch: dpkg-buildpackage failed; the last 30 lines of $log are above" >&2
    return 1
  }
  for deb in "$work"/*.deb; do
    mv "$deb" "$out"/
    echo "built: $out/$(basename "$deb")"
  done
}

# This machine's packages first, with their suites on every core; then the
# cross builds side by side, each mostly compiling.
pids=() failed=0
for arch in "${arches[@]}"; do
  if [ "$arch" = "$build_arch" ]; then
    build "$arch" || failed=1
  else
    build "$arch" &
    pids+=($!)
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
exit "$failed"
