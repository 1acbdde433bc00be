#!/usr/bin/env bash
# Runs one autopkgtest of debian/tests with only the programs a minimal
# testbed would offer it on PATH: those of the packages its Depends name
# (and what they depend on), and those of the base system every testbed
# has (Essential and Priority: required packages). A test that runs a
# program it does not depend on (readelf without binutils, make without
# make) fails here, as it would on Debian's testbeds, instead of passing on
# a machine that happens to have it. Programs found by absolute path (CMake
# searches /usr/bin itself) and libraries are not held back.
# The test's packages must be installed. EXCEPT names packages of its
# Depends to leave out (to see that the test then fails).
# Usage: autopkgtest_depends_only.sh SOURCE_DIR TEST WORK_DIR [EXCEPT...]
set -euo pipefail
source=$1 test=$2 work=$3
shift 3
except=("$@")
rm -rf "$work" && mkdir -p "$work/bin" "$work/tmp"

# The test's stanza of debian/tests/control, continuation lines joined.
stanza=$(awk -v t="$test" '
  /^#/ { next }
  /^[ \t]/ { line = line " " $0; next }
  { if (line != "") print line; line = $0 }
  /^$/ { print ""; line = "" }
  END { if (line != "") print line }' "$source/debian/tests/control" \
  | awk -v t="$test" 'BEGIN { RS = ""; FS = "\n" }
      { for (i = 1; i <= NF; i++) if ($i ~ "^Tests: *" t "$") { print; exit } }')
[ -n "$stanza" ] || { echo "debian/tests/control has no test $test" >&2; exit 1; }
depends=$(sed -n 's/^Depends: *//p' <<<"$stanza" | tr ',' '\n' | sed 's/[(\[<].*//; s/|.*//; s/ //g' | grep -v '^$')
for package in "${except[@]}"; do
  depends=$(grep -vx "$package" <<<"$depends" || true)
done

# What the Depends bring, as installed on this machine (this architecture's
# packages), and the base system.
closure=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
  --no-breaks --no-replaces --no-enhances $depends 2>/dev/null | grep -v '^ ' | grep -v '^<' \
  | sed 's/:'"$(dpkg --print-architecture)"'$//' | grep -v ':' | sort -u)
base=$(dpkg-query -W -f='${Package} ${Essential} ${Priority}\n' | awk '$2 == "yes" || $3 == "required" { print $1 }')
for package in "${except[@]}"; do
  closure=$(grep -vx "$package" <<<"$closure" || true)
done
programs=$(for package in $closure $base; do dpkg -L "$package" 2>/dev/null || true; done \
  | grep -E '^(/usr)?/s?bin/[^/]+$' | sort -u)
for program in $programs; do
  if [ -f "$program" ] && [ -x "$program" ]; then ln -sf "$program" "$work/bin/${program##*/}"; fi
done
# Alternatives (cc, c++, awk): links in /usr/bin to a program let in.
for link in /usr/bin/*; do
  [ -L "$link" ] && [ ! -e "$work/bin/${link##*/}" ] || continue
  target=$(realpath "$link" 2>/dev/null) || continue
  if grep -qxF "$target" <<<"$programs"; then ln -s "$target" "$work/bin/${link##*/}"; fi
done

cd "$source"
env -i HOME="$work" PATH="$work/bin" AUTOPKGTEST_TMP="$work/tmp" LANG=C.UTF-8 \
  "debian/tests/$test"
