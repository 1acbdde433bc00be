#!/usr/bin/env bash
# Builds the source package of HEAD (scripts/build-packages.sh --source-only)
# and then, as a sponsor would, its binary packages in a clean Debian 12
# chroot: mmdebstrap's buildd variant, the source package's build
# dependencies alone installed into it by apt-get build-dep, then
# dpkg-buildpackage with the suites, without network. Not part of
# scripts/test.sh: it fetches a whole chroot from the Debian mirror.
# Run as root; scripts/install-deps.sh chroot installs what it needs.
# Usage: test-source-chroot.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-source-chroot}
rm -rf "$out" && mkdir -p "$out"
out=$(cd "$out" && pwd)

# The source package alone: this machine's own binary builds are not wanted.
scripts/build-packages.sh --source-only "$out"
version=$(dpkg-parsechangelog -S Version)
orig=lorvantessima_${version%-*}.orig.tar.xz

# The build runs in its own network namespace: nothing but the chroot.
cat >"$out/build.sh" <<SCRIPT
set -e
cd /build
dpkg-source -x lorvantessima_$version.dsc src >/dev/null 2>&1
apt-get build-dep -y -qq ./src >/dev/null
cd src
unshare --net env DEB_BUILD_OPTIONS=parallel=$(nproc) dpkg-buildpackage -b -us -uc >../build.log 2>&1 \\
  || { tail -n 40 ../build.log >&2; exit 1; }
SCRIPT
mmdebstrap --quiet --mode=root --variant=buildd bookworm /dev/null \
  --customize-hook='mkdir "$1/build"' \
  --customize-hook="copy-in $out/build.sh $out/lorvantessima_$version.dsc $out/lorvantessima_$version.debian.tar.xz $out/$orig /build" \
  --customize-hook='chroot "$1" sh /build/build.sh' \
  --customize-hook="sync-out /build $out/chroot" \
  || { echo "the source package does not build in a clean chroot" >&2; exit 1; }
grep -E 'tests passed|tests failed' "$out/chroot/build.log"
ls "$out"/chroot/*.deb
