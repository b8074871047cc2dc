#!/bin/sh
# Runs a cross-built test program under Wine: run_under_wine.sh WINE PROGRAM ARGS...
#
# A run in which Wine did not start the program (see wine_trace.sh: no trace
# of loading the program's image) is started again, at most twice, and the
# output says so. A run in which the program started is never started again,
# however it ended: a crash or a silent non-zero end is the program's own and
# fails the test; the output says which it was.
set -u
. "$(dirname "$0")/wine_trace.sh"
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

program=$(wine_program "$@") || program=$2
attempt=1
while :; do
    WINEDEBUG=$(wine_debug) "$@" >"$out" 2>"$err"
    code=$?
    if [ "$code" -eq 0 ] || wine_loaded "$program" "$err"; then
        break
    fi
    if [ "$attempt" -ge 3 ]; then
        echo "run_under_wine: Wine did not start $program, three times in a row" \
            "(code $code)$(wine_words "$err")" >&2
        break
    fi
    echo "run_under_wine: Wine did not start $program: it ended with code $code" \
        "before loading the program$(wine_words "$err"); starting it again" >&2
    attempt=$((attempt + 1))
done
cat "$out"
without_wine_trace <"$err" >&2
if [ "$code" -ne 0 ] && wine_loaded "$program" "$err"; then
    echo "run_under_wine: $program ran and ended with code $code; not started again" >&2
fi
exit "$code"
