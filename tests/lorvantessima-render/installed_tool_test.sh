#!/usr/bin/env bash
# The installed tool holds no path of the build tree and loads nothing from
# it: installed into a staging prefix and moved elsewhere, it finds the
# library through its RUNPATH; copied alone to a folder without the library,
# it finds none (or the system's), never the build tree's.
# Usage: installed_tool_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(cd "$1" && pwd -P) work=$2
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/stage" >/dev/null
mv "$work/stage" "$work/moved"
tool=$work/moved/bin/lorvantessima-render

# Debug information names the folders it was built in; a package strips it.
objcopy --strip-debug "$tool" "$work/stripped"
if grep -qF "$build" "$work/stripped"; then
  echo "the installed tool holds the build tree's path $build" >&2
  exit 1
fi
runpath=$(readelf -d "$tool" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
# None at all (a distribution's build), or relative to the tool.
case "$runpath" in
  '' | '$ORIGIN/'*) ;;
  *) echo "unexpected RUNPATH [$runpath]" >&2; exit 1 ;;
esac
if [ -n "$runpath" ] && [[ ":$runpath:" == *::* ]]; then
  echo "RUNPATH [$runpath] has an empty entry: the working folder" >&2
  exit 1
fi

loaded() {  # the objects the loader opened for "$@"
  LD_DEBUG=files "$@" 2>&1 >/dev/null | sed -n 's/.*calling init: //p'
}
unset LD_LIBRARY_PATH
out=$(loaded "$tool" --quiet --sheet "$work/sheet.png" --size 32x18)
test -s "$work/sheet.png"
library=$(echo "$out" | grep 'liblorvantessima\.so' | head -n 1)
staged=$(find "$work/moved" -name liblorvantessima.so.0 | head -n 1)
if [ -z "$staged" ] || [ "$(realpath -m "$library")" != "$(realpath "$staged")" ]; then
  echo "library not loaded from the install but from [$library]" >&2
  exit 1
fi

mkdir "$work/alone"
cp "$tool" "$work/alone/"
out=$(loaded "$work/alone/lorvantessima-render" --quiet --sheet "$work/alone/sheet.png" --size 32x18 || true)
if echo "$out" | grep -qF "$build"; then
  echo "the tool alone loaded from the build tree: $out" >&2
  exit 1
fi
echo "installed tool: no build-tree path, RUNPATH [$runpath], library from its install"
