#!/bin/bash
# The real program sets the kernel's alarm timer for an armed 指定 alarm, as
# root may: a timerfd on CLOCK_REALTIME_ALARM (clock id 8) due 30 seconds
# before the set time, read back from /proc; edits move it and the stop
# removes it.
#
#   wake.sh VMKT
set -u

VMKT=${1:?usage: wake.sh VMKT}

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
need_tools Xvfb xdotool xwininfo import

use_temporary_world
start_xvfb
export PULSE_SERVER=unix:$T/no-sound-server/native
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$T/no-system-bus
export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-session-bus

# Mode 指定, as the settings store it.
INI=$XDG_CONFIG_HOME/VMKT/VMKT.ini
mkdir -p "$(dirname "$INI")"
printf '[Software]\nVMKT\\%s=1\n' '%U9ED8%U8BA4%U529F%U80FD' >"$INI"

if ! start_vmkt "$VMKT"; then
    echo "the strip never appeared"
    cat "$T/vmkt.log"
    exit 1
fi

# The seconds left on the program's alarm timer, or nothing.
alarm_left() {
    local f
    for f in /proc/"$VPID"/fdinfo/*; do
        if grep -qx 'clockid: 8' "$f" 2>/dev/null; then
            sed -n 's/^it_value: (\([0-9]*\),.*/\1/p' "$f"
            return
        fi
    done
}
# alarm_near SECONDS: the alarm timer has about that many seconds left.
alarm_near() {
    local left
    left=$(alarm_left)
    [ -n "$left" ] && [ "$left" -gt $(($1 - 15)) ] && [ "$left" -le "$1" ]
}
no_alarm() { [ -z "$(alarm_left)" ]; }

# Two hours from now, to the minute; the wake-up comes 30 s before.
now=$(date +%s)
set_at=$(((now + 7200) / 60 * 60))
read -r H M <<<"$(date -d "@$set_at" '+%-H %-M')"
check "no alarm timer while idle" no_alarm
set_fields "$H" "$M" 0
click_start
check "the start sets the alarm timer 30 s before $H:$M:0" \
    wait_for 5 alarm_near $((set_at - 30 - now))
field 108 "$(((M + 1) % 60))"
check "an edit moves it by a minute" wait_for 5 alarm_near $((set_at + 30 - now - (M == 59 ? 3600 : 0)))
field 72 "07x"
check "a text the clock never reads removes it" wait_for 5 no_alarm
field 72 "$H"
check "a clock time sets it again" wait_for 5 alarm_near $((set_at + 30 - now - (M == 59 ? 3600 : 0)))
click_start
check "the stop removes it" wait_for 5 no_alarm

click_close
if wait_exit 10; then
    check "× ends the program with exit code 0 (found $RC)" [ "$RC" = 0 ]
else
    fail "× ends the program"
fi

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ] || { echo "--- program output"; cat "$T/vmkt.log"; exit 1; }
