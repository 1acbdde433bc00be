#!/usr/bin/env bash
# Installs each build tree the README names into a staging folder
# (DESTDIR, prefix /usr/local) as `sudo cmake --install` would install it,
# on this machine (frei0r.h present) and as on one without frei0r.h: the
# demo tree (scripts/demo.sh's workflow, in a copy of the source), and the
# default tree with the frei0r plugin and without it (tests left out: they
# install nothing). Each install must be whole: the library, its header,
# CMake package and pkg-config file, and every host the tree built; the
# example host is then built against each staged tree with CMake and with
# pkg-config, and run. A tree of which only one program was built must
# refuse to install and copy nothing.
# Usage: staged_installs.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$(cd "$1" && pwd) work=$2
here=$source/tests/install
rm -rf "$work" && mkdir -p "$work"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

library=(lib/liblorvantessima.so.0 lib/liblorvantessima.so include/lorvantessima.h
  lib/cmake/lorvantessima/lorvantessimaConfig.cmake lib/cmake/lorvantessima/lorvantessimaTargets.cmake
  lib/pkgconfig/lorvantessima.pc)
tool=(bin/lorvantessima-render share/man/man1/lorvantessima-render.1)
frei0r=(lib/frei0r-1/lorvantessima.so share/kdenlive/transitions/frei0r_lorvantessima.xml)
obs=(lib/obs-plugins/lorvantessima-obs.so share/obs/obs-plugins/lorvantessima-obs/locale/en-US.ini)

# check_tree NAME STAGE FILE... : the staged /usr/local holds those files,
# and no host the list leaves out.
check_tree() {
  local name=$1 stage=$2/usr/local f
  shift 2
  for f in "$@"; do
    [ -e "$stage/$f" ] || { echo "$name: the install lacks /usr/local/$f" >&2; exit 1; }
  done
  for f in "${tool[0]}" "${frei0r[0]}" "${obs[0]}"; do
    if [ -e "$stage/$f" ] && ! printf '%s\n' "$@" | grep -qxF "$f"; then
      echo "$name: the install holds /usr/local/$f, which the tree should not build" >&2; exit 1
    fi
  done
  bash "$here/build_hosts.sh" "$source/examples" "$work/$name-hosts" "$stage" cc \
    | grep -c '64 of 64 columns show input 1' | grep -qx 2 \
    || { echo "$name: the example host does not build or run against the staged install" >&2; exit 1; }
  echo "$name: installs whole ($# files checked); the example builds with CMake and pkg-config and runs"
}

install_tree() {  # BUILD_DIR STAGE
  DESTDIR=$2 cmake --install "$1" --prefix /usr/local >"$2.log" 2>&1 \
    || { cat "$2.log" >&2; echo "cmake --install $1 failed" >&2; exit 1; }
}

# The demo, as scripts/demo.sh builds it: its workflow, in a copy of the
# source tree (the workflow writes build-demo/ beside the sources).
mkdir "$work/source"
git -C "$source" ls-files -z --cached --others --exclude-standard \
  | tar -c -C "$source" --null --no-recursion --ignore-failed-read -T - -f - 2>/dev/null \
  | tar -x -C "$work/source"
(cd "$work/source" && cmake --workflow --preset demo) >"$work/demo-build.log" 2>&1 \
  || { tail -n 30 "$work/demo-build.log" >&2; echo "the demo workflow failed" >&2; exit 1; }
install_tree "$work/source/build-demo" "$work/demo-stage"
check_tree demo "$work/demo-stage" "${library[@]}" "${tool[@]}"

# The default tree, without its tests; first with only the tool built,
# which must install nothing, then whole. CMAKE_IGNORE_PATH hides
# /usr/include from CMake's searches, where frei0r.h is: the tree of a
# machine without frei0r-plugins-dev.
for variant in with-frei0r without-frei0r; do
  build=$work/default-$variant
  hide=()
  [ "$variant" = with-frei0r ] || hide=(-DCMAKE_IGNORE_PATH=/usr/include)
  cmake --preset default -S "$source" -B "$build" -DBUILD_TESTING=OFF \
    -DLORVANTESSIMA_BENCHMARKS=OFF "${hide[@]}" >"$build.log" 2>&1 \
    || { cat "$build.log" >&2; exit 1; }
  if [ "$variant" = with-frei0r ]; then
    cmake --build "$build" --target lorvantessima-render >>"$build.log" 2>&1
    if DESTDIR=$work/partial-stage cmake --install "$build" --prefix /usr/local >"$work/partial.log" 2>&1; then
      echo "a tree without its frei0r plugin and OBS module built installs anyway" >&2; exit 1
    fi
    grep -q 'nothing installed' "$work/partial.log" \
      || { cat "$work/partial.log" >&2; echo "the partial tree's install fails otherwise" >&2; exit 1; }
    if [ -e "$work/partial-stage" ]; then
      echo "the refused install copied: $(cd "$work/partial-stage" && find . -type f | head -n 5)" >&2; exit 1
    fi
    echo "default tree, only the tool built: the install refuses and copies nothing"
  fi
  cmake --build "$build" >>"$build.log" 2>&1 || { tail -n 30 "$build.log" >&2; exit 1; }
  install_tree "$build" "$work/$variant-stage"
  files=("${library[@]}" "${tool[@]}")
  [ "$variant" = without-frei0r ] || files+=("${frei0r[@]}")
  # The OBS module goes with every default tree where libobs-dev is installed.
  if dpkg-query -W -f='${Status}' libobs-dev 2>/dev/null | grep -q "install ok installed"; then
    files+=("${obs[@]}")
  fi
  if [ "$variant" = without-frei0r ] && ! grep -q 'frei0r.h not found' "$build.log"; then
    echo "CMAKE_IGNORE_PATH did not hide frei0r.h from $build" >&2; exit 1
  fi
  check_tree "default-$variant" "$work/$variant-stage" "${files[@]}"
done
