#!/usr/bin/env bash
# The frei0r plugin of a package (installed, or unpacked from another
# architecture's package): a small host built for that architecture with
# C_COMPILER loads it with the installed library and mixes two pictures,
# more of the second shown halfway than at the start, all of it at the end.
# Usage: installed_frei0r.sh PLUGIN WORK_DIR C_COMPILER [EMULATOR...]
set -euo pipefail
plugin=$1 work=$2 cc=$3
shift 3
source=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
"$cc" -std=c99 -Wall -Wextra "$source/frei0r_host.c" -ldl -o "$work/frei0r-host"
summary=$("$@" "$work/frei0r-host" "$plugin")
echo "$summary"
lines=$(echo "$summary" | sed -n 's/^progress \([0-9.]*\): \([0-9]*\) of 64 columns show input 2$/\1 \2/p')
first=$(echo "$lines" | sed -n 1p) half=$(echo "$lines" | sed -n 2p) last=$(echo "$lines" | sed -n 3p)
[ "$last" = "1.00 64" ] && [ "${first#0.00 }" -lt "${half#0.50 }" ] && [ "${half#0.50 }" -lt 64 ] \
  || { echo "$plugin does not mix as the curtain does" >&2; exit 1; }
