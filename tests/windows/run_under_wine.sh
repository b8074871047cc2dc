#!/bin/sh
# Runs a cross-built test program under Wine: run_under_wine.sh WINE PROGRAM ARGS...
#
# On some machines Wine now and then fails to start a program at all: it ends
# at once, with a non-zero code and without a word. Every program the tests
# run says something once it has started (GoogleTest its banner, vmkt-sim a
# failed step or its summary, the clip generator its error), so a run that
# failed in silence never ran the program. Such a run is started again, at
# most twice, and the output says so. A silent failure of the program itself
# would repeat: the scenarios run on a simulated clock and fail the same way
# every time.
set -u
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

attempt=1
while :; do
    "$@" >"$out" 2>"$err"
    code=$?
    if [ "$code" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -ge 3 ]; then
        break
    fi
    echo "run_under_wine: $2 ended with code $code before saying anything;" \
        "Wine did not start it, starting it again" >&2
    attempt=$((attempt + 1))
done
cat "$out"
cat "$err" >&2
exit "$code"
