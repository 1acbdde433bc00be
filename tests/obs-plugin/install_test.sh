#!/usr/bin/env bash
# Installs the build tree into a staging prefix and checks that the module
# and its locale land in OBS's folders under it, that the module names the
# library by its SONAME and finds the staged one, not the build tree's, and
# that OBS's module search, pointed at the staged folders, loads it.
# Usage: install_test.sh BUILD_DIR WORK_DIR TEST_PROGRAM
set -euo pipefail
build=$1 work=$2 program=$3
here=$(dirname "$0")
rm -rf "$work" && mkdir -p "$work"
stage=$work/stage
cmake --install "$build" --prefix "$stage" >/dev/null

module=$(find "$stage" -path '*/obs-plugins/lorvantessima-obs.so' | head -n 1)
locale=$stage/share/obs/obs-plugins/lorvantessima-obs/locale/en-US.ini
[ -n "$module" ] || { echo "not installed: lib/.../obs-plugins/lorvantessima-obs.so" >&2; exit 1; }
[ -f "$locale" ] || { echo "not installed: ${locale#"$stage"/}" >&2; exit 1; }

dynamic=$(readelf -d "$module")
grep -q 'NEEDED.*\[liblorvantessima\.so\.0\]' <<<"$dynamic" \
  || { echo "the module does not name liblorvantessima.so.0:" >&2; echo "$dynamic" >&2; exit 1; }
if grep -qF "$(realpath "$build")" <<<"$dynamic"; then
  echo "the installed module still searches the build tree:" >&2; echo "$dynamic" >&2; exit 1
fi
staged=$(find "$stage" -name liblorvantessima.so.0 | head -n 1)
runpath=$(sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p' <<<"$dynamic")
case $runpath in
  '$ORIGIN/'*) ;;
  '') export LD_LIBRARY_PATH=$(dirname "$staged") ;;
  *) echo "the installed module's search path is '$runpath', not one relative to itself" >&2; exit 1 ;;
esac
library=$(ldd "$module" | sed -n 's/.*liblorvantessima\.so\.0 => \([^ ]*\).*/\1/p')
[ -n "$library" ] && [ "$(realpath "$library")" = "$(realpath "$staged")" ] \
  || { echo "the installed module loads '$library', not the staged $staged" >&2; exit 1; }

LORVANTESSIMA_LIBRARY=$staged "$here/with_xvfb.sh" "$program" --expect "$(realpath "$module")" \
  --search "$(dirname "$module")" "$stage/share/obs/obs-plugins/%module%"
