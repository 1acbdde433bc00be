#!/usr/bin/env bash
# Installs the build tree into a staging prefix and checks that the module
# and its locale land in OBS's folders under it, that the module names the
# library by its SONAME and finds the staged one, not the build tree's, and
# that OBS's module search, pointed at the staged folders, loads it.
# Usage: install_test.sh BUILD_DIR WORK_DIR TEST_PROGRAM
set -euo pipefail
. "$(dirname "$0")/../install/staged_module_links.sh"
build=$1 work=$2 program=$3
here=$(dirname "$0")
rm -rf "$work" && mkdir -p "$work"
stage=$work/stage
cmake --install "$build" --prefix "$stage" >/dev/null

module=$(find "$stage" -path '*/obs-plugins/lorvantessima-obs.so' | head -n 1)
locale=$stage/share/obs/obs-plugins/lorvantessima-obs/locale/en-US.ini
[ -n "$module" ] || { echo "not installed: lib/.../obs-plugins/lorvantessima-obs.so" >&2; exit 1; }
[ -f "$locale" ] || { echo "not installed: ${locale#"$stage"/}" >&2; exit 1; }

check_staged_links "$module" "$stage" "$build" module

LORVANTESSIMA_LIBRARY=$staged "$here/with_xvfb.sh" "$program" --expect "$(realpath "$module")" \
  --search "$(dirname "$module")" "$stage/share/obs/obs-plugins/%module%"
