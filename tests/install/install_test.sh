#!/usr/bin/env bash
# Installs the build tree into a staging prefix, then builds the example
# host against the installed tree twice, with find_package and with
# pkg-config, and runs both. A cross build names its toolchain file and
# emulator: the hosts are then built for the target and run under it.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER [TOOLCHAIN_FILE EMULATOR...]
set -euo pipefail
build=$1 source=$2 work=$3 cc=$4
shift 4
toolchain=() run=()
if [ $# -gt 0 ]; then
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="$1")
  shift
  run=("$@")
fi
rm -rf "$work" && mkdir -p "$work"
stage=$work/stage
# A cross build finds only what lies under its target's root or the staging
# prefix; the stage is also where the consumer's run path points.
[ ${#toolchain[@]} -eq 0 ] || toolchain+=(-DCMAKE_STAGING_PREFIX="$stage" -DCMAKE_INSTALL_PREFIX="$stage")
cmake --install "$build" --prefix "$stage" >/dev/null

cmake -S "$source/tests/install/consumer" -B "$work/cmake-consumer" -G Ninja "${toolchain[@]}" \
  -DCMAKE_PREFIX_PATH="$stage" -DEXAMPLE_SOURCE="$source/examples/curtain_example.c" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"${run[@]}" "$work/cmake-consumer/consumer" | tail -n 1

pc_dir=$(dirname "$(find "$stage" -name lorvantessima.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs lorvantessima)
libdir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir lorvantessima)
"$cc" -std=c99 "$source/examples/curtain_example.c" $flags -o "$work/pkg-config-consumer"
LD_LIBRARY_PATH=$libdir "${run[@]}" "$work/pkg-config-consumer" | tail -n 1
