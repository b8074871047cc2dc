#!/bin/bash
# The leak suppressions (tests/lsan.supp) on a program built with the
# sanitizers: what the D-Bus libraries keep at exit is not reported, and a
# leak of the program's own in a D-Bus reply callback is. Whether the
# libraries still hold the pending call at exit depends on how far their
# thread got, so the run without a planted leak does not always have
# something to suppress; the planted leak is always there.
#
#   lsan_supp_test.sh PROBE SUPPRESSIONS
#
# PROBE is tests/linux/dbus_reply_leak.cpp built with the sanitizers.
set -u
PROBE=${1:?usage: lsan_supp_test.sh PROBE SUPPRESSIONS}
SUPP=${2:?usage: lsan_supp_test.sh PROBE SUPPRESSIONS}

# shellcheck source=../e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"
need_tools dbus-daemon
use_temporary_world
start_bus session
# The owner of invalid.probe.silent takes calls and never answers them.
/usr/bin/python3 -c '
import dbus, time
bus = dbus.SessionBus()
bus.request_name("invalid.probe.silent")
time.sleep(600)
' &
PIDS+=("$!")
silent_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:invalid.probe.silent 2>/dev/null |
        grep -q 'boolean true'
}
wait_for 10 silent_owned || { echo "the silent stand-in did not take its name"; exit 1; }
# As the sanitizer run sets them.
export LSAN_OPTIONS="suppressions=$SUPP:fast_unwind_on_malloc=0"

"$PROBE" >"$T/clean.log" 2>&1
rc=$?
check "without a leak of its own the probe ends with 0 (found $rc)" [ "$rc" = 0 ]
check "the probe's call was answered" grep -qx answered "$T/clean.log"

"$PROBE" plant >"$T/plant.log" 2>&1
rc=$?
check "the planted leak fails the run (found $rc)" [ "$rc" != 0 ]
check "the report names the callback" grep -q 'in .*answered.*dbus_reply_leak.cpp' "$T/plant.log"

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ] || { cat "$T/clean.log" "$T/plant.log"; exit 1; }
