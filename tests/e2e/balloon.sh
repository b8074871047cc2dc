#!/bin/bash
# The alarm's balloon as a desktop with a StatusNotifier tray shows it: the
# real program under Xvfb, on a private session bus where a stand-in owns the
# tray host (org.kde.StatusNotifierWatcher) and the notification server
# (org.freedesktop.Notifications). With a tray host on the bus Qt puts its
# icon there and hands each balloon to the notification server as a Notify
# call; the stand-in records the call, and its title, text, icon and display
# time are checked.
#
# (Without a tray host, in an XEmbed notification area such as trayer's, Qt
# draws a bubble of its own and sends nothing over the bus.)
#
#   balloon.sh VMKT
set -u

VMKT=${1:?usage: balloon.sh VMKT}

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
need_tools Xvfb xdotool xwininfo import dbus-daemon

use_temporary_world
start_xvfb
export PULSE_SERVER=unix:$T/no-sound-server/native

dbus-daemon --session --fork --nopidfile --address="unix:path=$T/session-bus" \
    --print-pid=1 >"$T/session-bus.pid"
PIDS+=("$(head -1 "$T/session-bus.pid")")
export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/session-bus
RECORD=$T/notifications
/usr/bin/python3 "$(dirname "$0")/fake_notifications.py" "$DBUS_SESSION_BUS_ADDRESS" \
    "$RECORD" "$T/ready" tray >"$T/stand-in.log" 2>&1 &
PIDS+=("$!")
if ! wait_for 10 test -e "$T/ready"; then
    echo "the notification server stand-in did not start (needs python3-gi)"
    cat "$T/stand-in.log"
    exit 1
fi

# 气泡提醒 on, as the settings store it.
INI=$XDG_CONFIG_HOME/VMKT/VMKT.ini
mkdir -p "$(dirname "$INI")"
printf '[Software]\nVMKT\\%s=1\n' '%U6C14%U7403%U63D0%U793A' >"$INI"

if ! start_vmkt "$VMKT"; then
    echo "the strip never appeared"
    cat "$T/vmkt.log"
    exit 1
fi
item_registered() { grep -q '^Item ' "$RECORD" 2>/dev/null; }
check "the tray icon registers with the tray host" wait_for 10 item_registered

notified() { grep -q '^Notify ' "$RECORD" 2>/dev/null; }
check "no notification before the alarm" eval '! notified'
set_fields 0 0 2
click_start
at 300 300
check "the countdown falls due and the strip flashes" flashes 8
check "the alarm's balloon reaches the notification server" wait_for 5 notified
# Title and text of the alarm, the information icon, and the display time the
# program gives for the shell's shortest (10 s; 0 would mean "never expire").
expected='Notify app_icon=dialog-information summary=Vemko提醒： body=注意，到时间了！！！ expire_timeout=10000'
found=$(grep '^Notify ' "$RECORD")
check "one balloon with the alarm's title, text, icon and display time (found: ${found:-nothing})" \
    [ "$found" = "$expected" ]

click_start
at 300 300
check "停止 answers and the flashing stops" wait_for 5 stays_black
click_close
if wait_exit 10; then
    check "× ends the program with exit code 0 (found $RC)" [ "$RC" = 0 ]
else
    fail "× ends the program"
fi

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ] || { echo "--- program output"; cat "$T/vmkt.log"; exit 1; }
