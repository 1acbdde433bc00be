#!/usr/bin/env bash
# Builds the example host against an installed lorvantessima with the build
# files that go with it (EXAMPLE_DIR: examples/ of the source tree, or the
# copy the -dev package installs), twice: its CMakeLists.txt on its own
# (find_package) and its Makefile (pkg-config); runs both, each printing its
# summary line. An empty PREFIX means the system's own folders, where a
# host of the Debian packages finds them and the loader alone finds the
# library. A cross build names its toolchain file and emulator: the hosts
# are then built for the target and run under it.
# Usage: build_hosts.sh EXAMPLE_DIR WORK_DIR PREFIX C_COMPILER [TOOLCHAIN_FILE EMULATOR...]
set -euo pipefail
examples=$1 work=$2 prefix=$3 cc=$4
shift 4
mkdir -p "$work"
toolchain=() run=()
if [ $# -gt 0 ]; then
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="$1")
  shift
  run=("$@")
  # A cross build finds only what lies under its target's root or the
  # staging prefix.
  [ -z "$prefix" ] || toolchain+=(-DCMAKE_STAGING_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix")
fi

cmake -S "$examples" -B "$work/cmake-example" -G Ninja "${toolchain[@]}" -DCMAKE_C_COMPILER="$cc" \
  ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} >"$work/cmake-example.log" 2>&1 \
  || { cat "$work/cmake-example.log" >&2; echo "cmake -S $examples failed" >&2; exit 1; }
cmake --build "$work/cmake-example" >>"$work/cmake-example.log" 2>&1 \
  || { cat "$work/cmake-example.log" >&2; echo "the example's CMake build failed" >&2; exit 1; }
"${run[@]}" "$work/cmake-example/curtain_example" | tail -n 1

if [ -n "$prefix" ]; then
  pc_dir=$(dirname "$(find "$prefix" -name lorvantessima.pc | head -n 1)")
  export PKG_CONFIG_PATH=$pc_dir
  LD_LIBRARY_PATH=$(pkg-config --variable=libdir lorvantessima)
  export LD_LIBRARY_PATH
fi
# As a user builds it: a copy of the folder, then make.
rm -rf "$work/make-example"
cp -r "$examples" "$work/make-example"
make -C "$work/make-example" CC="$cc" >"$work/make-example.log" 2>&1 \
  || { cat "$work/make-example.log" >&2; echo "the example's Makefile failed" >&2; exit 1; }
"${run[@]}" "$work/make-example/curtain_example" | tail -n 1
