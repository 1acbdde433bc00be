#!/usr/bin/env bash
# The options that --help lists and those the manual page describes are the
# same set, so that neither can gain or lose an option alone.
# Usage: help_matches_manual.sh TOOL MANUAL_PAGE
set -euo pipefail
tool=$1 page=$2

# Option lines of --help: "  -o, --output PATH   ..." and "      --fps N ...".
from_help=$("$tool" --help | grep -oE '^ +(-[A-Za-z], )?--[a-z0-9-]+' \
  | grep -oE -- '--?[A-Za-z0-9-]+' | sort -u)
# Tag lines of .TP paragraphs in the OPTIONS section, with roff's \- as -.
from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | grep -A1 '^\.TP' | grep -v '^\.TP\|^--$' \
  | sed 's/\\-/-/g' | grep -oE -- '(^| )--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ' | sort -u)

if [ -z "$from_help" ] || [ -z "$from_page" ]; then
  echo "no options found: --help gave [$from_help], $page gave [$from_page]" >&2
  exit 1
fi
if ! diff <(echo "$from_help") <(echo "$from_page") >&2; then
  echo "--help (<) and $page (>) list different options" >&2
  exit 1
fi
echo "--help and the manual page list the same $(echo "$from_help" | wc -l) options"
