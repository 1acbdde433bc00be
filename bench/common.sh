# Shared by the bench scripts: sourced, not run.

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure WORK COMMAND...: runs COMMAND with its output dropped and prints
# "SECONDS PEAK-KB" (wall time, maximum resident set from /usr/bin/time);
# on failure prints its error output and ends the script. WORK is a
# folder for the two files that takes.
measure() {
  local work=$1 start end
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/kb" "$@" >/dev/null 2>"$work/err" ||
    { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo "$start $end $(tail -n 1 "$work/kb")" | awk '{ printf "%.3f %d\n", $2 - $1, $3 }'
}

# tool_against_ffmpeg WORK ROUNDS WIDTH JOB...: each round calls
# `run tool JOB` and `run ffmpeg JOB` (a function of the caller's that
# prints what measure prints) for every job, the order of the two
# alternating from round to round so that each pair runs side by side;
# then prints a table of medians and their ratios, tool over ffmpeg, with
# the spread of the ratio taken within each round (lowest to highest over
# the rounds), the job names in a column WIDTH wide, and the load average
# at the start and the end.
tool_against_ffmpeg() {
  local work=$1 rounds=$2 width=$3 job r p ts fs tm fm tr mr
  shift 3
  local jobs=("$@") order
  local load_start
  load_start=$(cut -d' ' -f1 /proc/loadavg)
  for job in "${jobs[@]}"; do
    : >"$work/tool-$job" >"$work/ffmpeg-$job"
    for ((r = 0; r < rounds; r++)); do
      if ((r % 2)); then order=(ffmpeg tool); else order=(tool ffmpeg); fi
      for p in "${order[@]}"; do run "$p" "$job" >>"$work/$p-$job"; done
    done
  done
  printf "%-${width}s %9s %9s %7s %11s %11s %11s %7s %11s\n" job "tool s" "ffmpeg s" ratio "spread" "tool MiB" \
    "ffmpeg MiB" ratio "spread"
  for job in "${jobs[@]}"; do
    ts=$(cut -d' ' -f1 <"$work/tool-$job" | median) fs=$(cut -d' ' -f1 <"$work/ffmpeg-$job" | median)
    tm=$(cut -d' ' -f2 <"$work/tool-$job" | median) fm=$(cut -d' ' -f2 <"$work/ffmpeg-$job" | median)
    # Each round's own ratios: the rounds' lowest and highest.
    tr=$(paste -d' ' "$work/tool-$job" "$work/ffmpeg-$job" |
      awk 'NR == 1 || $1 / $3 < lo { lo = $1 / $3 } NR == 1 || $1 / $3 > hi { hi = $1 / $3 } END { printf "%.2f-%.2f", lo, hi }')
    mr=$(paste -d' ' "$work/tool-$job" "$work/ffmpeg-$job" |
      awk 'NR == 1 || $2 / $4 < lo { lo = $2 / $4 } NR == 1 || $2 / $4 > hi { hi = $2 / $4 } END { printf "%.2f-%.2f", lo, hi }')
    awk -v w="$width" -v j="$job" -v ts="$ts" -v fs="$fs" -v tm="$tm" -v fm="$fm" -v tr="$tr" -v mr="$mr" 'BEGIN {
      printf "%-" w "s %9.2f %9.2f %7.2f %11s %11.0f %11.0f %7.2f %11s\n", j, ts, fs, ts / fs, tr, tm / 1024, fm / 1024, tm / fm, mr }'
  done
  echo "ratio: tool / ffmpeg, medians over the rounds; spread: the lowest and highest of the rounds' own ratios;"
  echo "MiB: peak resident memory; load average $load_start at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
}

# by_length WORK ROUNDS A B HEADING-A HEADING-B RATIO LENGTH...: for each
# length, each round calls `run LENGTH A` and `run LENGTH B` (a function of
# the caller's that prints wall seconds), the order of the two alternating
# from round to round; then prints a row of both medians and their ratio,
# RATIO being "a/b" or "b/a".
by_length() {
  local work=$1 rounds=$2 a=$3 b=$4 ratio=$7 s r kind ta tb order
  printf '%8s %12s %12s %8s\n' length "$5" "$6" ratio
  shift 7
  for s in "$@"; do
    : >"$work/t-$a" >"$work/t-$b"
    for ((r = 0; r < rounds; r++)); do
      if ((r % 2 == 0)); then order=("$a" "$b"); else order=("$b" "$a"); fi
      for kind in "${order[@]}"; do run "$s" "$kind" >>"$work/t-$kind"; done
    done
    ta=$(median <"$work/t-$a") tb=$(median <"$work/t-$b")
    awk -v s="$s" -v ta="$ta" -v tb="$tb" -v ratio="$ratio" 'BEGIN {
      printf "%7ss %11.2fs %11.2fs %8.2f\n", s, ta, tb, ratio == "a/b" ? ta / tb : tb / ta }'
  done
}

# spreads WORK WIDTH JOB...: after tool_against_ffmpeg, each program's
# fastest and slowest wall time and least and most memory for each job.
spreads() {
  local work=$1 width=$2 job p
  shift 2
  printf "%-${width}s %-7s %17s %19s\n" job program "wall s (min-max)" "MiB (min-max)"
  for job in "$@"; do
    for p in tool ffmpeg; do
      sort -g "$work/$p-$job" | awk -v w="$width" -v j="$job" -v p="$p" '
        NR == 1 { smin = $1; smax = $1; mmin = $2; mmax = $2 }
        { if ($1 < smin) smin = $1; if ($1 > smax) smax = $1; if ($2 < mmin) mmin = $2; if ($2 > mmax) mmax = $2 }
        END { printf "%-" w "s %-7s %8.2f-%-8.2f %9.0f-%-9.0f\n", j, p, smin, smax, mmin / 1024, mmax / 1024 }'
    done
  done
}

# melt_profile_1080p25 FILE: an MLT profile of 1920x1080 square pixels at
# 25 fps, BT.709, for the benchmarks that run melt.
melt_profile_1080p25() {
  cat >"$1" <<PROFILE
description=1920x1080 25 fps
width=1920
height=1080
frame_rate_num=25
frame_rate_den=1
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=16
display_aspect_den=9
colorspace=709
PROFILE
}
