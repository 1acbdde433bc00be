#!/bin/sh
# A crash under Wine is the program's status, every time: a test of a
# crashing library never passes. check_crashes_fail.sh RUN_UNDER_WINE PREFIX
# CRASHING_PROGRAM [lost-stack] runs each mode of crashing_program 40 times
# (a status that was 0 for one crash in twenty still shows) and checks its
# status: what it returns, 5 for an access violation (the low byte of
# 0xC0000005) and, given lost-stack (32-bit programs), 139 (SIGSEGV) where
# Wine has no stack to deliver the exception on.
set -u
run=$1 prefix=$2 program=$3 runs=40
cases="exit-7:7 access-violation:5"
[ "${4:-}" = lost-stack ] && cases="$cases lost-stack:139"
failures=0
for case in $cases; do
    mode=${case%:*} want=${case#*:}
    got=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        "$run" "$prefix" "$program" "$mode" >/dev/null 2>&1
        got="$got $?"
        i=$((i + 1))
    done
    wrong=$(printf '%s\n' $got | grep -vxc "$want")
    if [ "$wrong" -eq 0 ]; then
        echo "ok   $mode: status $want in all $runs runs"
    else
        echo "FAIL $mode: status $want wanted, $wrong of $runs runs gave another:$got"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ]
