#!/usr/bin/env bash
# Builds every Debian package of the project (debian/, dpkg-buildpackage)
# into OUTDIR: liblorvantessima0, liblorvantessima-dev, lorvantessima-render,
# frei0r-plugin-lorvantessima where the plugin is built, and their -dbgsym
# packages. The build runs on a copy of the tree, since dpkg-buildpackage
# writes its results beside the source folder.
# Usage: build-packages.sh OUTDIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)

# The architecture the packages are for; a cross build sets it and
# dpkg-buildpackage gets -a.
host_arch=$(dpkg-architecture -qDEB_BUILD_ARCH)
host_type=$(dpkg-architecture -a"$host_arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)

# A package whose dependencies this machine lacks for that architecture is
# left out through its build profile, as CMake leaves out what it builds.
profiles=()
"$host_type-pkg-config" --exists libavformat libavcodec libswresample libswscale libavutil \
  || profiles+=(pkg.lorvantessima.notool)
if [ ! -f "$source/plugins/frei0r/CMakeLists.txt" ] \
  || ! printf '#include <frei0r.h>\n' | "$host_type-gcc" -E -x c - >/dev/null 2>&1; then
  profiles+=(pkg.lorvantessima.nofrei0r)
fi
# DEB_BUILD_OPTIONS=nocheck skips the suites, and so needs none of their
# dependencies.
[[ " ${DEB_BUILD_OPTIONS:-} " != *" nocheck "* ]] || profiles+=(nocheck)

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

args=(-b -us -uc -J -a"$host_arch")
[ ${#profiles[@]} -eq 0 ] || args+=(--build-profiles="$(IFS=,; echo "${profiles[*]}")")
echo "dpkg-buildpackage ${args[*]}"
log=$out/dpkg-buildpackage.log
(cd "$work/lorvantessima" && dpkg-buildpackage "${args[@]}") >"$log" 2>&1 || {
  tail -n 30 "$log" >&2
  echo "dpkg-buildpackage failed; the last 30 lines of $log are above" >&2
  exit 1
}
for deb in "$work"/*.deb; do
  mv "$deb" "$out"/
  echo "built: $out/$(basename "$deb")"
done
