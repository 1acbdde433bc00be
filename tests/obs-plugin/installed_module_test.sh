#!/usr/bin/env bash
# The module where Debian's obs-studio looks, as the package installs it:
# OBS's own module search finds it in /usr/lib/<multiarch>/obs-plugins, its
# locale in /usr/share/obs/obs-plugins/lorvantessima-obs, it loads the
# installed library by its SONAME, and its frame is the library's.
# Usage: installed_module_test.sh TEST_PROGRAM
#   TEST_PROGRAM: obs_installed_module_test from a build
#   (build/tests/obs-plugin/obs_installed_module_test).
set -euo pipefail
[ "$#" -eq 1 ] || { echo "usage: $0 TEST_PROGRAM" >&2; exit 2; }
program=$1
here=$(dirname "$0")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
module=/usr/lib/$multiarch/obs-plugins/lorvantessima-obs.so
data=/usr/share/obs/obs-plugins/lorvantessima-obs/locale/en-US.ini
for f in "$module" "$data"; do
  [ -f "$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# The library for the direct comparison is the installed one as well.
LORVANTESSIMA_LIBRARY=liblorvantessima.so.0 "$here/with_xvfb.sh" "$program" --expect "$module"
