#!/usr/bin/env bash
# Builds the example host against an installed lorvantessima twice, with
# find_package and with pkg-config, and runs both: each prints its summary
# line. An empty PREFIX means the system's own folders, where a host of the
# Debian packages finds them and the loader alone finds the library. A
# cross build names its toolchain file and emulator: the hosts are then
# built for the target and run under it.
# Usage: build_hosts.sh SOURCE_DIR WORK_DIR PREFIX C_COMPILER [TOOLCHAIN_FILE EMULATOR...]
set -euo pipefail
source=$1 work=$2 prefix=$3 cc=$4
shift 4
example=$source/examples/curtain_example.c
toolchain=() run=()
if [ $# -gt 0 ]; then
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="$1")
  shift
  run=("$@")
  # A cross build finds only what lies under its target's root or the
  # staging prefix; the stage is also where the consumer's run path points.
  [ -z "$prefix" ] || toolchain+=(-DCMAKE_STAGING_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix")
fi

cmake -S "$source/tests/install/consumer" -B "$work/cmake-consumer" -G Ninja "${toolchain[@]}" \
  ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} -DEXAMPLE_SOURCE="$example" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"${run[@]}" "$work/cmake-consumer/consumer" | tail -n 1

if [ -n "$prefix" ]; then
  pc_dir=$(dirname "$(find "$prefix" -name lorvantessima.pc | head -n 1)")
  export PKG_CONFIG_PATH=$pc_dir
  export LD_LIBRARY_PATH=$(pkg-config --variable=libdir lorvantessima)
fi
"$cc" -std=c99 "$example" $(pkg-config --cflags --libs lorvantessima) -o "$work/pkg-config-consumer"
"${run[@]}" "$work/pkg-config-consumer" | tail -n 1
