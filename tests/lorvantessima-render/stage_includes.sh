#!/usr/bin/env bash
# The render tool's stage folders include one another one way: no two
# folders include each other, no stage includes job/ or cli/ (job/ builds
# the job from the options and wires the stages), and support/ includes
# no other folder. An include names its folder ("input/media_input.h").
# Usage: stage_includes.sh SOURCE_FOLDER   (the tool's sources)
#        stage_includes.sh --self-test     (the check against small trees)
set -euo pipefail

# "FROM TO FILE" for each include of one folder's header by another's file.
edges() {
  local root=$1 file from to
  while IFS= read -r file; do
    from=${file%%/*}
    if [ "$from" = "$file" ]; then
      continue  # main.cpp, above every folder
    fi
    while IFS= read -r to; do
      if [ -n "$to" ] && [ "$to" != "$from" ] && [ -d "$root/$to" ]; then
        echo "$from $to $file"
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z0-9_]*\)\/.*/\1/p' "$root/$file")
  done < <(cd "$root" && find . -name '*.h' -o -name '*.cpp' -o -name '*.c' | sed 's#^\./##' | sort)
}

check() {
  local root=$1 found=0 from to file
  local all
  all=$(edges "$root")
  while read -r from to file; do
    if [ -z "$from" ]; then
      continue
    fi
    case "$to" in
      job|cli)
        if [ "$from" != job ] && [ "$from" != cli ]; then
          echo "$file: the stage $from/ includes $to/" >&2
          found=1
        fi;;
    esac
    if [ "$from" = support ]; then
      echo "$file: support/ includes $to/, a folder above it" >&2
      found=1
    fi
    if back=$(echo "$all" | awk -v a="$to" -v b="$from" '$1 == a && $2 == b { print $3; exit }') && [ -n "$back" ] &&
       [[ "$from" < "$to" ]]; then
      echo "$from/ and $to/ include each other: $file includes $to/, $back includes $from/" >&2
      found=1
    fi
  done <<< "$all"
  return $found
}

self_test() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  local tmp=$scratch
  tree() {  # tree NAME FILE:INCLUDE ...
    local dir=$tmp/$1 edge; shift
    for edge in "$@"; do
      mkdir -p "$dir/$(dirname "${edge%%:*}")" "$dir/$(dirname "${edge#*:}")"
      echo "#include \"${edge#*:}\"" >> "$dir/${edge%%:*}"
      touch "$dir/${edge#*:}"
    done
  }
  tree clean job/render.cpp:input/a.h input/a.h:support/b.h output/c.cpp:input/a.h support/b.h:support/d.h
  tree cycle input/a.cpp:output/c.h output/c.cpp:input/a.h
  tree stage-includes-job input/a.cpp:job/render.h
  tree stage-includes-cli smart/a.cpp:cli/options.h
  tree support-includes-a-stage support/b.cpp:timeline/plan.h
  check "$tmp/clean" || { echo "self-test: a clean tree was refused" >&2; exit 1; }
  local bad
  for bad in cycle stage-includes-job stage-includes-cli support-includes-a-stage; do
    if check "$tmp/$bad" 2> /dev/null; then
      echo "self-test: the tree '$bad' passed" >&2
      exit 1
    fi
  done
  echo "the check passes a clean tree and refuses a cycle, a stage including job/ or cli/, and support/ including a stage"
}

if [ "${1:-}" = --self-test ]; then
  self_test
  exit 0
fi
root=$1
[ -d "$root" ] || { echo "no folder $root" >&2; exit 1; }
[ -n "$(edges "$root")" ] || { echo "no includes between folders found in $root" >&2; exit 1; }
check "$root"
echo "the stages of $root include one another one way"
