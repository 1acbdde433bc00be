#!/usr/bin/env bash
# The frei0r plugin: builds it with the rest and runs its suite (label
# "frei0r"): its entry points driven directly, melt with whole frames and
# with concurrent bands, gst-launch-1.0, a GStreamer application with a
# controller, a Kdenlive-style project, its export list and an install.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
# Test preset "frei0r" fails when it finds no test of the label, as where
# the plugin was not built.
cmake --workflow --preset frei0r || {
  test -f build/plugins/frei0r/frei0r-1/lorvantessima.so \
    || echo "the frei0r plugin was not built: is frei0r.h installed (frei0r-plugins-dev)?" >&2
  exit 1
}
