# Sourced by the hosts' install tests: check_staged_links MODULE STAGE
# BUILD_DIR KIND checks that the installed module (a "plugin" or a
# "module", for the messages) names the library by its SONAME, no longer
# searches the build tree, and loads the library staged beside it through
# a search path relative to itself. Sets `staged` to the staged library
# and `library` to the path the module loads it from.
check_staged_links() {
  local module=$1 stage=$2 build=$3 kind=$4 dynamic runpath
  dynamic=$(readelf -d "$module")
  grep -q 'NEEDED.*\[liblorvantessima\.so\.0\]' <<<"$dynamic" \
    || { echo "the $kind does not name liblorvantessima.so.0:" >&2; echo "$dynamic" >&2; exit 1; }
  if grep -qF "$(realpath "$build")" <<<"$dynamic"; then
    echo "the installed $kind still searches the build tree:" >&2; echo "$dynamic" >&2; exit 1
  fi
  staged=$(find "$stage" -name liblorvantessima.so.0 | head -n 1)
  runpath=$(sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p' <<<"$dynamic")
  case $runpath in
    '$ORIGIN/'*) ;;
    # Configured for a prefix whose library folder the loader searches anyway.
    '') export LD_LIBRARY_PATH=$(dirname "$staged") ;;
    *) echo "the installed $kind's search path is '$runpath', not one relative to itself" >&2; exit 1 ;;
  esac
  library=$(ldd "$module" | sed -n 's/.*liblorvantessima\.so\.0 => \([^ ]*\).*/\1/p')
  [ -n "$library" ] && [ "$(realpath "$library")" = "$(realpath "$staged")" ] \
    || { echo "the installed $kind loads '$library', not the staged $staged" >&2; exit 1; }
}
