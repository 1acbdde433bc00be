#!/usr/bin/env bash
# Installs the build tree into a staging prefix and checks that the plugin
# and its Kdenlive description land where the hosts look, that the plugin
# names the library by its SONAME and finds the staged one beside it, not
# the build tree's, and that melt loads it from there.
# Usage: install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
stage=$work/stage
cmake --install "$build" --prefix "$stage" >/dev/null

plugin=$stage/lib/frei0r-1/lorvantessima.so
description=$stage/share/kdenlive/transitions/frei0r_lorvantessima.xml
for f in "$plugin" "$description"; do
  [ -f "$f" ] || { echo "not installed: ${f#"$stage"/}" >&2; exit 1; }
done

dynamic=$(readelf -d "$plugin")
grep -q 'NEEDED.*\[liblorvantessima\.so\.0\]' <<<"$dynamic" \
  || { echo "the plugin does not name liblorvantessima.so.0:" >&2; echo "$dynamic" >&2; exit 1; }
if grep -qF "$(realpath "$build")" <<<"$dynamic"; then
  echo "the installed plugin still searches the build tree:" >&2; echo "$dynamic" >&2; exit 1
fi
staged=$(find "$stage" -name liblorvantessima.so.0 | head -n 1)
runpath=$(sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p' <<<"$dynamic")
case $runpath in
  '$ORIGIN/'*) ;;
  # Configured for a prefix whose library folder the loader searches anyway.
  '') export LD_LIBRARY_PATH=$(dirname "$staged") ;;
  *) echo "the installed plugin's search path is '$runpath', not one relative to itself" >&2; exit 1 ;;
esac
library=$(ldd "$plugin" | sed -n 's/.*liblorvantessima\.so\.0 => \([^ ]*\).*/\1/p')
[ -n "$library" ] && [ "$(realpath "$library")" = "$(realpath "$staged")" ] \
  || { echo "the installed plugin loads '$library', not the staged $staged" >&2; exit 1; }

FREI0R_PATH=$stage/lib/frei0r-1 melt -query transitions 2>/dev/null | grep -qx '  - frei0r.lorvantessima' \
  || { echo "melt does not find the installed plugin" >&2; exit 1; }
echo "installed: ${plugin#"$stage"/} (library from ${library#"$stage"/}), ${description#"$stage"/}"
