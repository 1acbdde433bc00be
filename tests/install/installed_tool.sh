#!/usr/bin/env bash
# The render tool of a package, from its installed place (or unpacked from
# another architecture's package and run under EMULATOR): no RUNPATH and no
# path of its build tree, the packages' version, a contact sheet rendered
# with the installed library, and the refusal of a plan whose frame count a
# 32-bit long would wrap (a clip claiming 10^12 s, to numbered PNGs),
# with the same count on every architecture.
# Usage: installed_tool.sh TOOL VERSION WORK_DIR [EMULATOR...]
set -euo pipefail
tool=$1 version=$2 work=$3
shift 3
run=("$@" "$tool")
mkdir -p "$work"

if readelf -d "$tool" | grep -E '\((RPATH|RUNPATH)\)' >/dev/null; then
  echo "$tool carries a RUNPATH" >&2; exit 1
fi
# The package build's folder (debian/rules: build-deb).
if grep -qF '/build-deb/' "$tool"; then
  echo "$tool holds the path of its build tree" >&2; exit 1
fi
said=$("${run[@]}" --version)
[ "$said" = "lorvantessima-render $version" ] || { echo "--version says: $said" >&2; exit 1; }

"${run[@]}" --quiet --sheet "$work/sheet.png" --size 64x36
[ "$(head -c 8 "$work/sheet.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
  || { echo "the sheet is not a PNG file" >&2; exit 1; }

# Three frames, the last at 10^12 s: refused for its length, and, allowed
# that length, for its 5*10^13 frames to number, a count that a 32-bit
# long would wrap; nothing written either way.
ffmpeg -v error -y -f lavfi -i testsrc=s=16x8:r=25:d=0.12 \
  -vf "setpts=if(lt(N\,2)\,N\,25000000000000)" -fps_mode passthrough -c:v png "$work/long.mkv"
mkdir -p "$work/out"
for case in "|would last 5.56e+08 h, longer than --max-length 24 h" \
            "--max-length 1000000000h|would need 49999999999997 frames, more than a pattern numbers"; do
  option=${case%%|*} expected=${case#*|}
  if (cd "$work" && "${run[@]}" long.mkv long.mkv -o 'out/%d.png' --duration 0.2 $option) 2>"$work/long.err"; then
    echo "a clip of 10^12 s was rendered to numbered PNGs ($option)" >&2; exit 1
  fi
  grep -qF "lorvantessima-render: out/%d.png: $expected" "$work/long.err" \
    || { echo "a clip of 10^12 s ($option) is refused with:" >&2; cat "$work/long.err" >&2; exit 1; }
  if [ -n "$(ls -A "$work/out")" ]; then
    echo "the refused render left files behind: $(ls -A "$work/out")" >&2; exit 1
  fi
done
echo "installed tool $tool: version $version, renders, refuses 10^12 s and 5*10^13 frames"
