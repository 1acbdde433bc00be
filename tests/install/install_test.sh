#!/usr/bin/env bash
# Installs the build tree into a staging prefix, then builds the example
# host against the installed tree twice, with find_package and with
# pkg-config, and runs both. A cross build names its toolchain file and
# emulator: the hosts are then built for the target and run under it.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER [TOOLCHAIN_FILE EMULATOR...]
set -euo pipefail
build=$1 source=$2 work=$3
shift 3
rm -rf "$work" && mkdir -p "$work"
stage=$work/stage
cmake --install "$build" --prefix "$stage" >/dev/null
bash "$source/tests/install/build_hosts.sh" "$source/examples" "$work" "$stage" "$@"
