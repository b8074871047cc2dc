#!/bin/bash
# The clock on the panels and window managers that Debian ships, each under
# its own Xvfb and private session bus, with dunst as the notification
# server:
# - xfce4-panel on xfwm4: a StatusNotifier tray (the icon's menu and its
#   activation over D-Bus, read and sent as the panel does) and a panel at
#   the top, from which the strip hangs; the panel going away;
# - tint2 on openbox: a taskbar that lists the iconified strip, whose task
#   brings it back, then an XEmbed tray;
# - trayer on openbox: the strip iconified and brought back by the window
#   manager, then an XEmbed tray.
# In each: the icon is there, its menu opens and its 显示界面 and 退出软件
# work, the icon shows and hides the strip, "-" and the icon bring it back,
# the strip's place, a second start and an alarm show a strip that the
# window manager restored before, and dunst shows the alarm's notification.
#
#   panels.sh VMKT [ARTIFACT_DIR]
set -u

VMKT=${1:?usage: panels.sh VMKT [ARTIFACT_DIR]}
ART=${2:-}
[ -z "$ART" ] || { mkdir -p "$ART" && rm -f "$ART"/panels-*.png; }

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
need_tools Xvfb xdotool xprop xwininfo xmessage import compare dbus-daemon dbus-send python3 \
    xfce4-panel xfwm4 openbox tint2 trayer dunst dunstctl
SNI="/usr/bin/python3 $(dirname "$0")/sni.py"

use_temporary_world
export PULSE_SERVER=unix:$T/no-sound-server/native
# 气泡提醒 on, as the settings store it.
INI=$XDG_CONFIG_HOME/VMKT/VMKT.ini
mkdir -p "$(dirname "$INI")"
printf '[Software]\nVMKT\\%s=1\n' '%U6C14%U7403%U63D0%U793A' >"$INI"

# ---- the strip as the window manager holds it ---------------------------------

place() { xwininfo -id "$STRIP" 2>/dev/null | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x","y}'; }
placed_at() { [ "$(place)" = "$X,$1" ]; }
state() { xprop -id "$STRIP" WM_STATE _NET_WM_STATE 2>/dev/null; }
# Shown: mapped, normal, not hidden, out of the taskbar, at its place.
shown() {
    mapped "$STRIP" && state | grep -q 'window state: Normal' &&
        ! state | grep -q _NET_WM_STATE_HIDDEN && state | grep -q _NET_WM_STATE_SKIP_TASKBAR
}
# Iconified into the taskbar: iconic, hidden, listed.
iconic() {
    state | grep -q 'window state: Iconic' && state | grep -q _NET_WM_STATE_HIDDEN &&
        ! state | grep -q _NET_WM_STATE_SKIP_TASKBAR
}
# Withdrawn to the icon: not on the screen, not iconic.
withdrawn() { gone "$STRIP" && ! state | grep -q 'window state: Iconic'; }
# Stays withdrawn over about a second.
stays_withdrawn() {
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do
        withdrawn || return 1
        sleep 0.1
    done
}
# The top of the work area (_NET_WORKAREA), 0 without one.
work_top() {
    local top
    top=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *[0-9]*, *\([0-9]*\),.*/\1/p')
    echo "${top:-0}"
}
hangs() { placed_at "$(work_top)"; }
focused() {
    local active
    active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
    [ -n "$active" ] && [ "$((active))" = "$((STRIP))" ]
}
minimise() { at $((X + 299)) $((TOP + 11)) && xdotool click 1; }
later_start() {
    timeout 10 "$VMKT" >>"$T/later.log" 2>&1
    LATER_RC=$?
}
# Starts the clock and checks that the strip hangs from the top of the work
# area without taking the focus.
start_clock() {
    if ! start_vmkt "$VMKT"; then
        fail "$CASE: the strip appears"
        cat "$T/vmkt.log"
        return 1
    fi
    check "$CASE: the strip is shown, out of the taskbar" wait_for 5 shown
    check "$CASE: it hangs from the top of the work area, at y $(work_top) (found $(place))" \
        wait_for 5 hangs
    check "$CASE: it has not taken the keyboard focus" eval '! focused'
    TOP=$(work_top)
}
second_start_shows() { # second_start_shows WHAT
    later_start
    check "$CASE: a second start ends with exit code 0 (found $LATER_RC)" [ "$LATER_RC" = 0 ]
    check "$CASE: and shows the strip $1" wait_for 5 shown
}
# The alarm's notification as dunst shows it.
notified() {
    local history
    history=$(dunstctl history 2>/dev/null)
    grep -q 'Vemko提醒：' <<<"$history" && grep -q '注意，到时间了！！！' <<<"$history"
}
# A countdown of 10 s, started and hidden: it falls due, shows the strip
# (normal, out of the taskbar, not focused), flashes, and dunst shows its
# notification; then 停止.
alarm_shows() {
    # The first click on a field gives the strip the focus; the keys wait
    # for it.
    at $((X + 72)) $((TOP + 11)) && xdotool click 1
    check "$CASE: a click on a field gives the strip the keyboard focus" wait_for 5 focused
    set_fields 0 0 10
    local idle=$T/strip-idle.png
    capture "$idle" root "333x22+$X+$TOP"
    click_start
    started() {
        capture "$T/strip-now.png" root "333x22+$X+$TOP"
        ! same_png "$idle" "$T/strip-now.png"
    }
    check "$CASE: the countdown starts" wait_for 5 started
    minimise
    check "$CASE: \"-\" withdraws the strip while a countdown runs" wait_for 5 withdrawn
    # The user types into another window meanwhile.
    xmessage -geometry 300x100+100+300 "another window" >/dev/null 2>&1 &
    local other=$! typing=
    find_typing() { typing=$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -1); [ -n "$typing" ]; }
    wait_for 10 find_typing && xdotool windowactivate "$typing" 2>/dev/null
    typed_into() {
        local active
        active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
        [ -n "$active" ] && [ "$((active))" = "$((typing))" ]
    }
    wait_for 5 typed_into
    check "$CASE: the alarm shows the strip again" wait_for 15 shown
    check "$CASE: it flashes" flashes 8
    check "$CASE: dunst shows the alarm's notification with its text" wait_for 10 notified
    check "$CASE: the alarm leaves the keyboard focus with the window the user types into" typed_into
    end_pids "$other"
    [ -z "${WHILE_RINGING:-}" ] || $WHILE_RINGING
    click_start
    check "$CASE: 停止 stops it" wait_for 5 stays_black
}
ended_at_once() {
    if wait_exit 5; then
        check "$CASE: 退出软件 ends the program at once with exit code 0 (found $RC)" [ "$RC" = 0 ]
    else
        fail "$CASE: 退出软件 ends the program at once"
        kill "$VPID" 2>/dev/null
    fi
}

# A new display, session bus and notification server for each case; CASE_PIDS
# are ended at its end.
begin_case() {
    CASE=$1
    echo "== $CASE"
    mkdir -p "$T/$CASE"
    : >"$T/vmkt.log"
    start_xvfb
    start_bus session "$CASE-session-bus"
    CASE_PIDS=("$XVFB_PID" "$BUS_PID")
    X=551
    TOP=0
    STRIP=
}
end_case() {
    [ -n "$ART" ] && shot "panels-$CASE-end"
    kill "$VPID" 2>/dev/null
    end_pids "${CASE_PIDS[@]}"
    if [ "$FAILED" -ne 0 ]; then
        echo "--- program output"
        cat "$T/vmkt.log" "$T/later.log" 2>/dev/null
    fi
}
need_wm() {
    if ! start_wm "$1"; then
        fail "$CASE: $1 starts"
        cat "$T/wm.log"
        return 1
    fi
    CASE_PIDS+=("$WM_PID")
    if ! start_dunst; then
        fail "$CASE: dunst starts"
        cat "$T/dunst.log"
        return 1
    fi
    CASE_PIDS+=("$DUNST_PID")
}

# ---- the XEmbed trays: tint2 and trayer ---------------------------------------

ICON=
find_icon() {
    local w y
    for w in $(windows); do
        [ "$w" = "$STRIP" ] && continue
        y=$(xwininfo -id "$w" | awk '/Absolute upper-left Y/ {print $NF}')
        [ "${y:-0}" -gt 700 ] && { ICON=$w; return 0; }
    done
    return 1
}
double_click_icon() {
    # Past the double-click time of the clicks before.
    sleep 0.5
    at "$IX" "$IY" && xdotool click --repeat 2 --delay 60 1
}
tray_menu() { at "$IX" "$IY" && xdotool click 3; }
shows_after_menu() { shown; }
exited_after_menu() { exited; }

# The icon in an XEmbed tray that came after the strip was iconified and
# restored by the window manager.
xembed_tray() {
    if ! wait_for 10 find_icon; then
        fail "$CASE: the icon appears in the tray"
        return 1
    fi
    pass "$CASE: the icon appears in the tray"
    read -r IX IY < <(xwininfo -id "$ICON" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                                                 /Width/ {w=$NF} /Height/ {h=$NF} END {print x + int(w/2), y + int(h/2)}')
    # What stuck the strip iconified for good: restored by the window
    # manager, then hidden to a tray.
    minimise
    check "$CASE: with the tray \"-\" withdraws the strip" wait_for 5 withdrawn
    second_start_shows "normal, after the window manager had restored it"

    check "$CASE: a double click on the icon hides the strip" \
        give_until double_click_icon 'tray DoubleClick' withdrawn
    check "$CASE: another shows it at its place" give_until double_click_icon 'tray DoubleClick' shown
    check "$CASE: at its place (found $(place))" hangs
    minimise
    check "$CASE: \"-\" withdraws it" wait_for 5 withdrawn
    check "$CASE: the icon brings it back" give_until double_click_icon 'tray DoubleClick' shown

    # The window manager iconifies the shown strip (a key of its own): the
    # icon shows it again.
    xdotool windowminimize "$STRIP"
    check "$CASE: the window manager iconifies the strip" wait_for 5 eval '! shown'
    check "$CASE: the icon shows it again" give_until double_click_icon 'tray DoubleClick' shown

    minimise
    wait_for 5 withdrawn
    if menu_until shows_after_menu tray_menu 'tray Context' Down Return; then
        pass "$CASE: the icon's menu opens and 显示界面 shows the strip (opened $MENU_TRIES times)"
    else
        fail "$CASE: the icon's menu opens and 显示界面 shows the strip"
    fi
    alarm_shows
    if menu_until exited_after_menu tray_menu 'tray Context' Up Return; then
        pass "$CASE: 退出软件 from the icon's menu (opened $MENU_TRIES times)"
    else
        fail "$CASE: 退出软件 from the icon's menu"
    fi
    ended_at_once
}

# ---- tint2 on openbox -----------------------------------------------------------

case_tint2() {
    begin_case tint2
    need_wm openbox || return
    # First a taskbar alone, then a taskbar and a tray.
    sed 's/^panel_items = .*/panel_items = T/' /etc/xdg/tint2/tint2rc >"$T/tint2-taskbar"
    sed 's/^panel_items = .*/panel_items = TS/' /etc/xdg/tint2/tint2rc >"$T/tint2-tray"
    tint2 -c "$T/tint2-taskbar" >"$T/tint2.log" 2>&1 &
    local tint2=$!
    CASE_PIDS+=("$tint2")
    panel_there() { xdotool search --class tint2 >/dev/null 2>&1; }
    wait_for 10 panel_there || { fail "$CASE: tint2 starts"; cat "$T/tint2.log"; return; }
    start_clock || return

    # Without a tray "-" iconifies the strip into the taskbar: tint2 draws
    # its task, and a click on it brings the strip back.
    local bar=1024x30+0+738
    capture "$T/taskbar-empty.png" root "$bar"
    minimise
    check "$CASE: without a tray \"-\" iconifies the strip" wait_for 5 iconic
    listed() {
        capture "$T/taskbar-listed.png" root "$bar"
        ! same_png "$T/taskbar-empty.png" "$T/taskbar-listed.png"
    }
    check "$CASE: tint2's taskbar lists it" wait_for 5 listed
    [ -n "$ART" ] && cp "$T/taskbar-listed.png" "$ART/panels-tint2-taskbar.png"
    at 160 753 && xdotool click 1
    check "$CASE: its task brings it back, out of the taskbar" wait_for 5 shown
    emptied() {
        capture "$T/taskbar-now.png" root "$bar"
        same_png "$T/taskbar-empty.png" "$T/taskbar-now.png"
    }
    check "$CASE: and tint2's taskbar no longer lists it" wait_for 5 emptied

    end_pids "$tint2"
    tint2 -c "$T/tint2-tray" >"$T/tint2.log" 2>&1 &
    CASE_PIDS+=("$!")
    xembed_tray
    end_case
}

# ---- trayer on openbox ------------------------------------------------------------

case_trayer() {
    begin_case trayer
    need_wm openbox || return
    start_clock || return
    minimise
    check "$CASE: without a tray \"-\" iconifies the strip" wait_for 5 iconic
    # As Alt+Tab or a taskbar does: the window manager activates it.
    xdotool windowactivate "$STRIP" 2>/dev/null
    check "$CASE: the window manager's activation brings it back, out of the taskbar" \
        wait_for 5 shown
    start_trayer
    CASE_PIDS+=("$TRAYER_PID")
    xembed_tray
    end_case
}

# ---- xfce4-panel on xfwm4 ---------------------------------------------------------

start_xfce_panel() {
    mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
    cp /etc/xdg/xfce4/panel/default.xml \
        "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"
    xfce4-panel --disable-wm-check >>"$T/xfce4-panel.log" 2>&1 &
    PANEL_PID=$!
    CASE_PIDS+=("$PANEL_PID")
    host_there() {
        dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
            /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
            string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered \
            2>/dev/null | grep -q 'boolean true'
    }
    top_panel() { [ "$(work_top)" -gt 0 ]; }
    wait_for 20 host_there && wait_for 10 top_panel
}
activate() { $SNI activate "$VPID" "${1:-1}"; }
# Past the double-click time of the activation before.
activate_later() {
    sleep 0.5
    activate "$@"
}
menu_has() { grep -qxF "$1" <<<"$MENU_LINES"; }

case_xfce() {
    begin_case xfce
    need_wm xfwm4 || return
    if ! start_xfce_panel; then
        fail "$CASE: xfce4-panel starts with its notification area at the top"
        cat "$T/xfce4-panel.log"
        return
    fi
    start_clock || return
    check "$CASE: below the panel (work area from y $(work_top))" [ "$(work_top)" -gt 0 ]
    item() { $SNI item "$VPID" >/dev/null; }
    check "$CASE: the icon is registered with the panel's StatusNotifier watcher" wait_for 10 item

    # The menu as the panel reads it.
    MENU_LINES=$($SNI menu "$VPID" 2>&1)
    echo "$MENU_LINES" | sed 's/^/    /'
    check "$CASE: the icon exports its menu (not /NO_DBUSMENU)" \
        eval 'grep -q "^Menu /" <<<"$MENU_LINES" && ! grep -q NO_DBUSMENU <<<"$MENU_LINES"'
    local entry
    for entry in 显示界面 软件设置 '软件设置/气泡提醒 [x]' '停止 (disabled)' 关于 退出软件; do
        check "$CASE: the menu holds \"$entry\"" menu_has "$entry"
    done

    # A click on the icon is one Activate: it hides and shows the strip.
    activate
    check "$CASE: Activate hides the strip" wait_for 5 withdrawn
    activate_later
    check "$CASE: Activate again shows it at its place" wait_for 5 shown
    check "$CASE: at its place (found $(place))" hangs
    # A double click is two Activates within the double-click time: one toggle.
    activate_later 2
    check "$CASE: a double click (two Activates at once) hides it once" wait_for 5 withdrawn
    check "$CASE: and does not show it again" stays_withdrawn
    activate_later
    check "$CASE: Activate brings it back" wait_for 5 shown
    minimise
    check "$CASE: \"-\" withdraws the strip" wait_for 5 withdrawn
    activate_later
    check "$CASE: Activate brings it back after \"-\"" wait_for 5 shown
    minimise
    wait_for 5 withdrawn
    $SNI click "$VPID" 显示界面
    check "$CASE: 显示界面 from the exported menu shows it" wait_for 5 shown
    # The right click on the strip opens no menu while the panel shows it.
    before=$(windows)
    trace_mark
    at $((X + 60)) $((TOP + 11)) && xdotool click 3
    wait_for 5 eval '(($(received "strip right release") > 0))'
    check "$CASE: the right click on the strip opens no menu while the panel can" \
        eval '! wait_for 1 find_menu'
    close_new_windows

    stop_enabled() {
        check "$CASE: 停止 is enabled in the exported menu while the alarm rings" \
            eval '$SNI menu "$VPID" | grep -x 停止 >/dev/null'
    }
    WHILE_RINGING=stop_enabled alarm_shows

    # The panel goes away: the strip follows the work area to the top edge,
    # "-" iconifies it into the taskbar, a second start brings it back.
    end_pids "$PANEL_PID"
    # xfwm4 keeps a window that moves itself off the screen's top 7 pixels.
    up() { [ "$(place | cut -d, -f2)" -le 7 ]; }
    check "$CASE: without the panel the strip moves up to the screen's top edge (found $(place))" \
        wait_for 10 up
    TOP=$(place | cut -d, -f2)
    minimise
    check "$CASE: with the notification area gone \"-\" iconifies the strip" wait_for 5 iconic
    second_start_shows "out of the taskbar"

    # The panel comes after the clock: the strip moves below it, and the icon
    # registers again.
    if start_xfce_panel; then
        check "$CASE: a panel that comes later takes the strip below it (found $(place))" \
            wait_for 10 hangs
        check "$CASE: the icon registers with the new watcher" wait_for 10 item
        $SNI click "$VPID" 退出软件
        ended_at_once
    else
        fail "$CASE: xfce4-panel starts again"
    fi
    end_case
}

# PANELS_CASES names the cases to run (default: all three).
for c in ${PANELS_CASES:-xfce tint2 trayer}; do
    "case_$c"
done

echo "$PASSED passed, $FAILED failed, $AGAIN inputs given again"
[ "$FAILED" -eq 0 ]
