#!/usr/bin/env bash
# A render with sound, to MP4 and to WebM, under valgrind's memcheck: a read
# of memory that was never written (a decoder's or resampler's state set up
# from an uninitialised struct) fails the test, though it rarely crashes.
# Skipped (77) when valgrind is missing or the tool is built with a sanitizer.
# Usage: under_valgrind.sh TOOL WORK_DIR SANITIZED(0|1)
set -euo pipefail
tool=$(realpath "$1") work=$2 sanitized=$3
if ! command -v valgrind >/dev/null || ! command -v ffmpeg >/dev/null || [ "$sanitized" = 1 ]; then
  echo "valgrind, ffmpeg or an unsanitized tool missing: skipped"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work"
for tone in 440 1000; do
  ffmpeg -nostdin -loglevel error -f lavfi -i color=c=gray:s=64x48:r=25:d=0.6 \
    -f lavfi -i "sine=f=$tone:sample_rate=44100:d=0.6" \
    -c:v libx264 -preset ultrafast -c:a aac -ac 1 "clip$tone.mp4"
done
for output in v.mp4 v.webm; do
  valgrind --tool=memcheck --error-exitcode=99 --quiet --leak-check=no \
    "$tool" clip440.mp4 clip1000.mp4 -o "$output" --duration 0.2 -q --jobs 2
done
