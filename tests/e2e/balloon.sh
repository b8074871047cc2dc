#!/bin/bash
# The alarm's balloon as the desktop's notification server shows it: the real
# program under Xvfb, on a private session bus where a stand-in
# (fake_notifications.py) owns the notification server
# (org.freedesktop.Notifications) and records each Notify call, whose title,
# text, icon, display time and desktop entry are checked. Twice: on a desktop
# with a StatusNotifier tray (the stand-in also owns the tray host,
# org.kde.StatusNotifierWatcher, and Qt puts the icon there), and on one
# without a notification area, as GNOME comes.
#
# (Without a notification server, in an XEmbed notification area such as
# trayer's, Qt draws a bubble of its own instead.)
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

# 气泡提醒 on, as the settings store it.
INI=$XDG_CONFIG_HOME/VMKT/VMKT.ini
mkdir -p "$(dirname "$INI")"
printf '[Software]\nVMKT\\%s=1\n' '%U6C14%U7403%U63D0%U793A' >"$INI"

balloon_case() { # balloon_case NAME [tray]
    local name=$1 dir=$T/$1
    shift
    mkdir -p "$dir"
    echo "== $name"
    start_bus session "$name/session-bus"
    RECORD=$dir/notifications
    /usr/bin/python3 "$(dirname "$0")/fake_notifications.py" "$DBUS_SESSION_BUS_ADDRESS" \
        "$RECORD" "$dir/ready" "$@" >"$dir/stand-in.log" 2>&1 &
    PIDS+=("$!")
    if ! wait_for 10 test -e "$dir/ready"; then
        echo "the notification server stand-in did not start (needs python3-gi)"
        cat "$dir/stand-in.log"
        exit 1
    fi

    if ! start_vmkt "$VMKT"; then
        echo "the strip never appeared"
        cat "$T/vmkt.log"
        exit 1
    fi
    item_registered() { grep -q '^Item ' "$RECORD" 2>/dev/null; }
    if [ $# -gt 0 ]; then
        check "$name: the tray icon registers with the tray host" wait_for 10 item_registered
    fi

    notified() { grep -q '^Notify ' "$RECORD" 2>/dev/null; }
    check "$name: no notification before the alarm" eval '! notified'
    set_fields 0 0 2
    click_start
    at 300 300
    check "$name: the countdown falls due and the strip flashes" flashes 8
    check "$name: the alarm's balloon reaches the notification server" wait_for 5 notified
    # Title and text of the alarm, the information icon, the display time
    # the program gives for the shortest the desktop allows (-1: the
    # server's own; 0 would mean "never expire") and the program's desktop
    # file.
    local expected found
    expected='Notify app_icon=dialog-information summary=Vemko提醒： body=注意，到时间了！！！ expire_timeout=-1 desktop-entry=invalid.vemko.vmkt'
    found=$(grep '^Notify ' "$RECORD")
    check "$name: one balloon with the alarm's title, text, icon and display time (found: ${found:-nothing})" \
        [ "$found" = "$expected" ]

    click_start
    at 300 300
    check "$name: 停止 answers and the flashing stops" wait_for 5 stays_black
    click_close
    if wait_exit 10; then
        check "$name: × ends the program with exit code 0 (found $RC)" [ "$RC" = 0 ]
    else
        fail "$name: × ends the program"
    fi
}

balloon_case tray-host tray
balloon_case no-notification-area

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ] || { echo "--- program output"; cat "$T/vmkt.log"; exit 1; }
