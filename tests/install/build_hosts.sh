#!/usr/bin/env bash
# Builds the example host against an installed lorvantessima twice, with
# find_package and with pkg-config, and runs both: each prints its summary
# line. Without PREFIX the system's own folders are used, as a host of the
# Debian packages finds them, and the loader alone finds the library.
# Usage: build_hosts.sh SOURCE_DIR WORK_DIR [PREFIX]
set -euo pipefail
source=$1 work=$2 prefix=${3:-}
example=$source/examples/curtain_example.c

cmake -S "$source/tests/install/consumer" -B "$work/cmake-consumer" -G Ninja \
  ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} -DEXAMPLE_SOURCE="$example" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer" | tail -n 1

if [ -n "$prefix" ]; then
  pc_dir=$(dirname "$(find "$prefix" -name lorvantessima.pc | head -n 1)")
  export PKG_CONFIG_PATH=$pc_dir
  export LD_LIBRARY_PATH=$(pkg-config --variable=libdir lorvantessima)
fi
cc -std=c99 "$example" $(pkg-config --cflags --libs lorvantessima) -o "$work/pkg-config-consumer"
"$work/pkg-config-consumer" | tail -n 1
