#!/bin/sh
# Runs an arm64 program of the cross build under qemu. The loader comes from
# the cross sysroot, so its C library must too: where Debian's own arm64 C
# library is installed as well (the arm64 packages need it), the loader would
# otherwise take that one from /lib/aarch64-linux-gnu, and a loader and a C
# library of different builds hang in pthread_create. A caller's own library
# path comes first.
sysroot=/usr/aarch64-linux-gnu
exec qemu-aarch64 -L "$sysroot" \
  -E LD_LIBRARY_PATH="${LD_LIBRARY_PATH:+$LD_LIBRARY_PATH:}$sysroot/lib" "$@"
