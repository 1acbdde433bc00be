#!/usr/bin/env bash
# The curtain in OBS against OBS's slide transition (Debian's obs-studio),
# at 1920x1080, under a private Xvfb with Mesa's software renderer: per
# frame, and the curtain's read-back, compose and upload. See
# obs_transition_bench.cpp for what a frame is.
# A benchmark, not a test: no figure here decides anything.
# Usage: bench/obs_transition_bench.sh [ROUNDS]   (after a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
bench=${BENCH:-build/bench/obs_transition_bench}
module=${MODULE:-build/plugins/obs/obs-plugins/lorvantessima-obs.so}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
slide=/usr/lib/$multiarch/obs-plugins/obs-transitions.so
for f in "$bench" "$module"; do
  [ -f "$f" ] || { echo "no $f: build first (cmake --build build --target obs_transition_bench)" >&2; exit 1; }
done
[ -f "$slide" ] || { echo "no $slide (obs-studio)" >&2; exit 1; }
tests/obs-plugin/with_xvfb.sh "$bench" "$module" plugins/obs/data \
  "$slide" /usr/share/obs/obs-plugins/obs-transitions "$rounds"
