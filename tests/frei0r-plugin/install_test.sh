#!/usr/bin/env bash
# Installs the build tree into a staging prefix and checks that the plugin
# and its Kdenlive description land where the hosts look, that the plugin
# names the library by its SONAME and finds the staged one beside it, not
# the build tree's, and that melt loads it from there.
# Usage: install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/../install/staged_module_links.sh"
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
stage=$work/stage
cmake --install "$build" --prefix "$stage" >/dev/null

plugin=$stage/lib/frei0r-1/lorvantessima.so
description=$stage/share/kdenlive/transitions/frei0r_lorvantessima.xml
for f in "$plugin" "$description"; do
  [ -f "$f" ] || { echo "not installed: ${f#"$stage"/}" >&2; exit 1; }
done

check_staged_links "$plugin" "$stage" "$build" plugin

FREI0R_PATH=$stage/lib/frei0r-1 melt -query transitions 2>/dev/null | grep -qx '  - frei0r.lorvantessima' \
  || { echo "melt does not find the installed plugin" >&2; exit 1; }
echo "installed: ${plugin#"$stage"/} (library from ${library#"$stage"/}), ${description#"$stage"/}"
