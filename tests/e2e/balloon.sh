#!/bin/bash
# The alarm's balloon as the desktop's notification server shows it: the real
# program under Xvfb, on a private session bus where a stand-in
# (fake_notifications.py) owns the notification server
# (org.freedesktop.Notifications) and records each Notify call, whose title,
# text, icon, display time and desktop entry are checked. Twice: on a desktop
# with a StatusNotifier tray (the stand-in also owns the tray host,
# org.kde.StatusNotifierWatcher, and Qt puts the icon there), and on one
# without a notification area, as GNOME comes. Neither server advertises
# actions, so the balloon carries no buttons and stays when the alarm stops.
#
# Then the buttons: a stand-in that advertises actions shows "停止" and
# "稍后再响" and presses them (ActionInvoked); and a real notification server,
# dunst, whose context menu presses 稍后再响. Either way the notification of
# an alarm stopped from the strip is closed. The notification stays while the
# alarm flashes: a ring that runs out or another program's notification
# closing leaves it, and its 停止 still works.
#
# (Without a notification server, in an XEmbed notification area such as
# trayer's, Qt draws a bubble of its own instead.)
#
#   balloon.sh VMKT
set -u

VMKT=${1:?usage: balloon.sh VMKT}

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
need_tools Xvfb xdotool xwininfo import dbus-daemon gdbus dunst dunstctl

use_temporary_world
start_xvfb
export PULSE_SERVER=unix:$T/no-sound-server/native

# 气泡提醒 on, as the settings store it.
INI=$XDG_CONFIG_HOME/VMKT/VMKT.ini
mkdir -p "$(dirname "$INI")"
printf '[Software]\nVMKT\\%s=1\n' '%U6C14%U7403%U63D0%U793A' >"$INI"

# A session bus of the case's own in DIR (a folder of T), with the stand-in
# on it (its options after the directory); RECORD is what the stand-in
# records.
stand_in() { # stand_in DIR [tray] [actions]
    local dir=$1
    shift
    start_bus session "${dir#"$T"/}/session-bus"
    RECORD=$dir/notifications
    /usr/bin/python3 "$(dirname "$0")/fake_notifications.py" "$DBUS_SESSION_BUS_ADDRESS" \
        "$RECORD" "$dir/ready" "$@" >"$dir/stand-in.log" 2>&1 &
    PIDS+=("$!")
    if ! wait_for 10 test -e "$dir/ready"; then
        echo "the notification server stand-in did not start (needs python3-gi)"
        cat "$dir/stand-in.log"
        exit 1
    fi
}

start_clock() {
    if ! start_vmkt "$VMKT"; then
        echo "the strip never appeared"
        cat "$T/vmkt.log"
        exit 1
    fi
}

end_clock() { # end_clock NAME: × while idle
    click_close
    if wait_exit 10; then
        check "$1: × ends the program with exit code 0 (found $RC)" [ "$RC" = 0 ]
    else
        fail "$1: × ends the program"
    fi
}

# Title and text of the alarm, the information icon, the display time the
# program gives for the shortest the desktop allows (-1: the server's own; 0
# would mean "never expire") and the program's desktop file, and the actions.
ALARM='Notify app_icon=dialog-information summary=Vemko提醒： body=注意，到时间了！！！ expire_timeout=-1 desktop-entry=invalid.vemko.vmkt actions='
BUTTONS=停止,停止,稍后再响,稍后再响

balloon_case() { # balloon_case NAME [tray]
    local name=$1 dir=$T/$1
    shift
    mkdir -p "$dir"
    echo "== $name"
    stand_in "$dir" "$@"
    start_clock
    item_registered() { grep -q '^Item ' "$RECORD" 2>/dev/null; }
    if [ $# -gt 0 ]; then
        check "$name: the tray icon registers with the tray host" wait_for 10 item_registered
        # What the panel shows over the icon: a StatusNotifier host takes one
        # click as the toggle.
        local item tip
        item=$(sed -n 's/^Item //p' "$RECORD" | head -1)
        tip=$(gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
            --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>&1)
        check "$name: the icon's tip says one click shows or hides the strip (found: $tip)" \
            grep -q '单击 显示/隐藏' <<<"$tip"
    fi

    notified() { grep -q '^Notify ' "$RECORD" 2>/dev/null; }
    check "$name: no notification before the alarm" eval '! notified'
    set_fields 0 0 2
    click_start
    at 300 300
    check "$name: the countdown falls due and the strip flashes" flashes 8
    check "$name: the alarm's balloon reaches the notification server" wait_for 5 notified
    local found
    found=$(grep '^Notify ' "$RECORD")
    check "$name: one balloon with the alarm's title, text, icon and display time, and no buttons (found: ${found:-nothing})" \
        [ "$found" = "$ALARM" ]

    click_start
    at 300 300
    check "$name: 停止 answers and the flashing stops" wait_for 5 stays_black
    # Given time to arrive, a close would be there by the time × is done.
    end_clock "$name"
    check "$name: a server without actions keeps its notification" eval '! grep -q "^Close " "$RECORD"'
}

balloon_case tray-host tray
balloon_case no-notification-area

invoke() { # invoke ID KEY: the stand-in presses the button KEY of notification ID
    gdbus call --session --dest org.freedesktop.Notifications \
        --object-path /org/freedesktop/Notifications \
        --method invalid.vemko.test.Notifications.Invoke "$1" "$2" >/dev/null
}
notifications() { grep -c '^Notify ' "$RECORD" 2>/dev/null; }
has_line() { grep -qx "$1" "$RECORD" 2>/dev/null; }

# The stand-in advertises actions and presses the buttons. Without a
# notification area the strip's right click stands in for the icon.
actions_case() {
    local name=actions dir=$T/actions
    mkdir -p "$dir"
    echo "== $name"
    stand_in "$dir" actions
    start_clock
    set_fields 0 0 2
    click_start
    at 300 300
    check "$name: the countdown falls due and the strip flashes" flashes 8
    check "$name: the balloon carries 停止 and 稍后再响" \
        wait_for 5 has_line "$ALARM$BUTTONS"
    invoke 1 稍后再响
    check "$name: 稍后再响 pressed on the notification snoozes the alarm" wait_for 5 stays_black
    # The snoozed alarm still runs: the start button stops it, and the next
    # click starts the countdown again.
    click_start
    at 300 300
    click_start
    at 300 300
    check "$name: stopped from the strip and started again, it falls due again" \
        wait_for 8 eval '[ "$(notifications)" = 2 ]'
    check "$name: its balloon carries both buttons again" \
        [ "$(grep -c "^$ALARM$BUTTONS\$" "$RECORD")" = 2 ]
    invoke 2 停止
    check "$name: 停止 pressed on the notification stops the flashing" wait_for 5 stays_black
    # Stopped, not snoozed: a click starts the countdown anew.
    click_start
    at 300 300
    check "$name: the stopped alarm starts again with a click" \
        wait_for 8 eval '[ "$(notifications)" = 3 ]'
    check "$name: the third alarm flashes" flashes 8
    click_start
    at 300 300
    check "$name: the notification of an alarm stopped from the strip is closed" \
        wait_for 5 has_line "Close 3"
    end_clock "$name"
}
actions_case

# The alarm's notification lives as long as the alarm: a ring that runs out
# (the stored ring length of 4 s, heard on a PulseAudio server of the test's
# own) leaves it with the strip flashing, and so does another program's
# notification closing. Its 停止 still stops the alarm then: the stand-in
# sends the foreign NotificationClosed before the ActionInvoked, and the
# program takes them in that order.
alarm_streams() { pactl list sink-inputs 2>/dev/null | grep -c 'media.name = "闹铃"'; }
ring_out_case() {
    local name=ring-out dir=$T/ring-out
    mkdir -p "$dir"
    echo "== $name"
    printf '[Software]\nVMKT\\%s=1\nVMKT\\%s=4\n' '%U6C14%U7403%U63D0%U793A' \
        '%U95F9%U94C3%U65F6%U957F' >"$INI"
    start_pulse || exit 1
    stand_in "$dir" actions
    start_clock
    set_fields 0 0 2
    click_start
    at 300 300
    # Looked for at once: the 4 s of ringing must not pass unseen.
    check "$name: the countdown falls due and the alarm sounds" \
        wait_for 8 eval '[ "$(alarm_streams)" = 1 ]'
    check "$name: the strip flashes" flashes 8
    check "$name: the balloon carries 停止 and 稍后再响" \
        wait_for 5 has_line "$ALARM$BUTTONS"
    check "$name: the ring runs out after its 4 s" wait_for 10 eval '[ "$(alarm_streams)" = 0 ]'
    check "$name: the strip goes on flashing" flashes 6
    check "$name: the notification stays while the alarm flashes ($(grep -s '^Close ' "$RECORD" | paste -sd, -))" \
        eval '! grep -q "^Close " "$RECORD"'
    # Another program shows a notification (id 2) and closes it.
    gdbus call --session --dest org.freedesktop.Notifications \
        --object-path /org/freedesktop/Notifications \
        --method org.freedesktop.Notifications.Notify -- other 0 '' other other '[]' '{}' -1 \
        >/dev/null
    gdbus call --session --dest org.freedesktop.Notifications \
        --object-path /org/freedesktop/Notifications \
        --method org.freedesktop.Notifications.CloseNotification 2 >/dev/null
    check "$name: another program's notification came and went" \
        eval 'grep -q "^Notify app_icon= summary=other" "$RECORD" && has_line "Close 2"'
    invoke 1 停止
    check "$name: 停止 on the alarm's notification still stops the alarm" wait_for 5 stays_black
    end_clock "$name"
    printf '[Software]\nVMKT\\%s=1\n' '%U6C14%U7403%U63D0%U793A' >"$INI"
}
ring_out_case

# dunst, a real notification server, on a bus of its own. Its context menu
# lists the buttons of what it shows through the program named by its
# "dmenu" setting: here a script that keeps the list and picks 稍后再响.
dunst_case() {
    local name=dunst dir=$T/dunst
    mkdir -p "$dir"
    echo "== $name"
    start_bus session "$name/session-bus"
    printf '#!/bin/sh\ntee "%s" | grep -m1 "稍后再响"\n' "$dir/menu" >"$dir/pick"
    chmod +x "$dir/pick"
    printf '[global]\n    dmenu = %s\n' "$dir/pick" >"$dir/dunstrc"
    dunst -config "$dir/dunstrc" >"$dir/dunst.log" 2>&1 &
    PIDS+=("$!")
    if ! wait_for 10 eval 'dunstctl count displayed >/dev/null 2>&1'; then
        echo "dunst did not start"
        cat "$dir/dunst.log"
        exit 1
    fi
    displayed() { [ "$(dunstctl count displayed 2>/dev/null)" = "$1" ]; }
    start_clock
    set_fields 0 0 2
    click_start
    at 300 300
    check "$name: the countdown falls due and the strip flashes" flashes 8
    check "$name: dunst shows the alarm's balloon" wait_for 5 displayed 1
    dunstctl context
    # dunst, its menu program and the program each take their turn on a busy
    # machine: with both cores loaded 5 s was once too short for it.
    check "$name: dunst's menu offers 停止 and 稍后再响" \
        wait_for 20 eval 'grep -qs "^#停止 " "$dir/menu" && grep -qs "^#稍后再响 " "$dir/menu"'
    check "$name: 稍后再响 chosen in dunst snoozes the alarm" wait_for 20 stays_black
    check "$name: and the notification is gone" wait_for 5 displayed 0
    click_start
    at 300 300
    click_start
    at 300 300
    check "$name: stopped from the strip and started again, it falls due again" \
        wait_for 8 displayed 1
    click_start
    at 300 300
    check "$name: the notification of an alarm stopped from the strip is closed" \
        wait_for 5 displayed 0
    end_clock "$name"
}
dunst_case

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ] || { echo "--- program output"; cat "$T/vmkt.log"; exit 1; }
