#!/usr/bin/env bash
# Installs the build tree into a staging prefix, then builds the example
# host against the installed tree twice, with find_package and with
# pkg-config, and runs both.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 source=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
stage=$work/stage
cmake --install "$build" --prefix "$stage" >/dev/null

cmake -S "$source/tests/install/consumer" -B "$work/cmake-consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$stage" -DEXAMPLE_SOURCE="$source/examples/curtain_example.c" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer" | tail -n 1

pc_dir=$(dirname "$(find "$stage" -name lorvantessima.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs lorvantessima)
libdir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir lorvantessima)
cc -std=c99 "$source/examples/curtain_example.c" $flags -o "$work/pkg-config-consumer"
LD_LIBRARY_PATH=$libdir "$work/pkg-config-consumer" | tail -n 1
