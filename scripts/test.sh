#!/usr/bin/env bash
# Every test of the project, from a fresh machine: installs what is missing
# (once, before any suite), then runs the suites, several at a time.
#
# Each suite names the build trees it writes. A suite starts when a slot is
# free and every suite listed before it that shares one of its trees has
# ended, so suites of one tree keep their order and never build in it at
# the same time. The package suite installs the project's packages on this
# machine, where the others' install tests could find them: every other
# suite holds the lock build-logs/install.lock shared while it runs, and
# the package suite (marked "installs") takes it whole from its install to
# its purge, so that its long package build still runs beside the others.
# It builds its Windows zip from build-windows-x86 and -x64 under that lock
# too, so that it and test-windows.sh never build in those trees at the
# same time whichever comes first; the trees are not named in its entry,
# which would hold its package build back until the Windows suite ends.
#
# Slots: SLOTS, by default from the CPUs this process may use (2 at most 7
# CPUs, 3 up to 11, then 4); each suite builds and runs its tests with
# JOBS = 2 × CPUs / slots, so that idle stretches of one (a fuzzer on one
# core, Wine starting, lintian) leave the CPUs to the others. Each suite's
# output goes to build-logs/NAME.log, printed whole when it ends. Every
# suite runs even after a failure; the status is 1 if any failed, and the
# first failure's log is printed again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# script, then the build trees it writes; the longest first.
suites=(
  "scripts/test-packages.sh   build-packages installs"
  "scripts/test-sanitizers.sh build-asan build-tsan build-fuzz build-memcheck"
  "scripts/test-windows.sh    build-windows-x86 build-windows-x64"
  "scripts/test-linux.sh      build"
  "scripts/test-robustness.sh build-asan"
  "scripts/test-arm64.sh      build-linux-arm64"
  "scripts/test-i386.sh       build-linux-i386"
  "scripts/test-frei0r.sh     build"
  "scripts/test-obs.sh        build"
  "scripts/test-wasm.sh       build build-wasm build-wasm-scalar"
  "scripts/test-python.sh     build-python"
  "scripts/test-demo.sh       build-demo"
  "scripts/test-bench.sh      build"
)

cpus=$(nproc)  # the CPUs of this process's affinity, as taskset sets them
if [ -n "${SLOTS:-}" ]; then
  slots=$SLOTS
elif [ "$cpus" -le 7 ]; then
  slots=2
elif [ "$cpus" -le 11 ]; then
  slots=3
else
  slots=4
fi
jobs=$(( (2 * cpus + slots - 1) / slots ))
export JOBS=$jobs CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"
export LORVANTESSIMA_INSTALL_LOCK=$PWD/$logs/install.lock
echo "=== ${#suites[@]} suites, up to $slots at a time, $jobs jobs each ($cpus CPUs); logs in $logs/"

count=${#suites[@]}
state=()    # per suite: pending, running, passed or failed
pid_of=()   # per suite: its process id while it runs
start_of=()
declare -A suite_of_pid=()
for ((i = 0; i < count; i++)); do state[i]=pending; done
running=0
first_failure=

script_of() { set -- ${suites[$1]}; echo "$1"; }
trees_of() { set -- ${suites[$1]}; shift; local t; for t; do [ "$t" = installs ] || echo "$t"; done; }
installs() { [[ " ${suites[$1]} " == *" installs "* ]]; }
log_of() { local s; s=$(script_of "$1"); s=${s##*/}; echo "$logs/${s%.sh}.log"; }

# may_start I: no earlier unfinished suite shares a tree with suite I.
may_start() {
  local i=$1 j tree mine
  mine=" $(trees_of "$i" | paste -sd ' ') "
  for ((j = 0; j < i; j++)); do
    case ${state[j]} in passed|failed) continue ;; esac
    for tree in $(trees_of "$j"); do
      [[ $mine != *" $tree "* ]] || return 1
    done
  done
}

start() {
  local i=$1 script
  script=$(script_of "$i")
  echo "--- started $script"
  # A session of its own, so that an interruption can end the suite's
  # whole process group; the install lock held shared but by the suite
  # that installs.
  local lock=(flock -s "$LORVANTESSIMA_INSTALL_LOCK")
  ! installs "$i" || lock=()
  setsid "${lock[@]}" "$script" >"$(log_of "$i")" 2>&1 </dev/null &
  pid_of[i]=$!
  suite_of_pid[$!]=$i
  start_of[i]=$SECONDS
  state[i]=running
  running=$((running + 1))
}

stop_all() {
  local i
  for ((i = 0; i < count; i++)); do
    [ "${state[i]}" != running ] || kill -TERM -- "-${pid_of[i]}" 2>/dev/null || true
  done
  wait || true
  echo "=== interrupted" >&2
  exit 130
}
trap stop_all INT TERM HUP

while :; do
  for ((i = 0; i < count && running < slots; i++)); do
    if [ "${state[i]}" = pending ] && may_start "$i"; then start "$i"; fi
  done
  [ "$running" -gt 0 ] || break
  status=0
  wait -n -p ended || status=$?
  i=${suite_of_pid[$ended]}
  running=$((running - 1))
  seconds=$((SECONDS - start_of[i]))
  if [ "$status" -eq 0 ]; then
    state[i]=passed
  else
    state[i]=failed
    [ -n "$first_failure" ] || first_failure=$i
  fi
  echo "=== $(script_of "$i"): ${state[i]} in $seconds s (status $status)"
  cat "$(log_of "$i")"
  echo "=== end of $(script_of "$i")"
done

echo "=== summary after $SECONDS s"
for ((i = 0; i < count; i++)); do
  printf '  %-7s %s\n' "${state[i]}" "$(script_of "$i")"
done
if [ -n "$first_failure" ]; then
  echo "=== first failure: $(script_of "$first_failure"); its log again:" >&2
  cat "$(log_of "$first_failure")" >&2
  exit 1
fi
echo "=== all suites passed"
