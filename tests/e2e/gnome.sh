#!/bin/bash
# The strip on GNOME under Wayland: the real program on mutter, GNOME's
# compositor, headless with one virtual 1024x768 monitor, through the
# XWayland that mutter starts itself, sharing mutter's session bus as in a
# GNOME session. There is no notification area. Checked: the strip maps
# 333x22 at 551,0 and stays above a normal window; the right click on the
# strip opens the menu; "-" iconifies the strip into the taskbar and the
# window switcher (mutter's _NET_WM_STATE says whether it lists it), and a
# second start, or the window manager's activation as the taskbar or Alt+Tab
# gives it, brings it back out of them.
#
#   gnome.sh VMKT
set -u

VMKT=${1:?usage: gnome.sh VMKT}

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
need_tools mutter Xwayland dbus-daemon xdotool xprop xwininfo xmessage

use_temporary_world
export PULSE_SERVER=unix:$T/no-sound-server/native

# ---- mutter and its XWayland ------------------------------------------------------

WL=vmkt-e2e-$$
# mutter on a session bus of its own, which the program shares.
start_bus session mutter-bus
mutter --headless --wayland --virtual-monitor 1024x768 --wayland-display="$WL" \
    >"$T/mutter.log" 2>&1 &
MUTTER=$!
# Ending mutter ends its XWayland.
PIDS=("$MUTTER" "${PIDS[@]}")

# mutter's own XWayland: its display and -auth file come from its command
# line. Another X server on the machine may answer the same display number
# (with another cookie), so the display counts only once it answers with
# mutter's cookie and names mutter as its window manager.
XWAYLAND=
ours() {
    world_alive "$MUTTER" || return 1
    XWAYLAND=$(pgrep -P "$MUTTER" -x Xwayland) || return 1
    local args
    args=$(ps -o args= -p "$XWAYLAND")
    DISPLAY=$(awk '{ print $2 }' <<<"$args")
    XAUTHORITY=$(sed -n 's/.* -auth \([^ ]*\).*/\1/p' <<<"$args")
    export DISPLAY XAUTHORITY
    [[ "$DISPLAY" == :* ]] && [ -n "$XAUTHORITY" ] || return 1
    local check
    check=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '{ print $NF }')
    [ -n "$check" ] && xprop -id "$check" -notype _NET_WM_NAME 2>/dev/null | grep -q '"Mutter"'
}
if ! wait_for 30 ours; then
    echo "mutter's XWayland never answered (display ${DISPLAY:-none}, auth ${XAUTHORITY:-none})"
    cat "$T/mutter.log"
    exit 1
fi
echo "mutter $MUTTER, XWayland on $DISPLAY"
PIDS+=("$XWAYLAND")
export WAYLAND_DISPLAY=$WL

# ---- the strip ---------------------------------------------------------------------

if ! start_vmkt "$VMKT"; then
    echo "the strip never appeared"
    cat "$T/vmkt.log"
    exit 1
fi
FIRST=$VPID
geometry() {
    xwininfo -id "$STRIP" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                                 /Width/ {w=$NF} /Height/ {h=$NF} END {print x","y" "w"x"h}'
}
placed() { [ "$(geometry)" = "551,0 333x22" ]; }
check "the strip maps 333x22 at 551,0 (found $(geometry))" wait_for 5 placed
state() { xprop -id "$STRIP" _NET_WM_STATE WM_STATE; }
has() { state | grep -q "$1"; }
check "the strip is above other windows" has _NET_WM_STATE_ABOVE
check "the strip is out of the taskbar" has _NET_WM_STATE_SKIP_TASKBAR

# A normal window put over the strip and activated stays below it: the
# strip comes after it in mutter's stacking order (bottom to top).
xmessage -geometry 300x100+500+0 "a normal window" >/dev/null 2>&1 &
XMESSAGE=$!
PIDS+=("$XMESSAGE")
OTHER=
find_other() { OTHER=$(xdotool search --onlyvisible --name '^xmessage$' 2>/dev/null | head -1); [ -n "$OTHER" ]; }
if wait_for 10 find_other; then
    xdotool windowactivate "$OTHER" 2>/dev/null
    stacking() { xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | tr ' ' '\n' | grep '^0x'; }
    above() {
        local strip other
        strip=$(stacking | grep -nix "$(printf '0x%x' "$STRIP")" | cut -d: -f1)
        other=$(stacking | grep -nix "$(printf '0x%x' "$OTHER")" | cut -d: -f1)
        [ -n "$strip" ] && [ -n "$other" ] && [ "$strip" -gt "$other" ]
    }
    check "the strip stays above an activated normal window over it" wait_for 5 above
    kill "$XMESSAGE" 2>/dev/null
    wait_for 5 gone "$OTHER"
else
    fail "the normal window appears"
fi

# No notification area: the right click on the strip opens the menu.
right_click_strip() { at $((X + 60)) 11 && xdotool click 3; }
if menu_until find_menu right_click_strip 'strip right release'; then
    pass "the right click on the strip opens the menu (opened $MENU_TRIES times)"
else
    fail "the right click on the strip opens the menu"
fi
close_new_windows

# ---- "-" and the ways back ----------------------------------------------------------

listed() { has 'Iconic' && has _NET_WM_STATE_HIDDEN && ! has SKIP_TASKBAR && ! has SKIP_PAGER; }
back() { has 'Normal' && ! has _NET_WM_STATE_HIDDEN && has SKIP_TASKBAR && has SKIP_PAGER && placed; }
minimise() { at $((X + 299)) 11 && xdotool click 1; }

minimise
check "\"-\" iconifies the strip, listed in the taskbar and the window switcher" wait_for 5 listed
timeout 10 "$VMKT" >>"$T/later.log" 2>&1
rc=$?
check "a second start ends with exit code 0 (found $rc)" [ "$rc" = 0 ]
check "and brings the strip back, out of the taskbar, at its place" wait_for 5 back
check "the first clock still runs" kill -0 "$FIRST"

# The taskbar, the overview and Alt+Tab activate the window through mutter.
minimise
check "\"-\" iconifies it again" wait_for 5 listed
xdotool windowactivate "$STRIP" 2>/dev/null
check "the window manager's activation brings it back, out of the taskbar" wait_for 5 back
minimise
check "and \"-\" iconifies it once more" wait_for 5 listed
timeout 10 "$VMKT" >>"$T/later.log" 2>&1
check "a second start brings it back once more" wait_for 5 back

click_close
if wait_exit 10; then
    check "× ends the program with exit code 0 (found $RC)" [ "$RC" = 0 ]
else
    fail "× ends the program"
fi

echo "$PASSED passed, $FAILED failed, $AGAIN inputs given again"
[ "$FAILED" = 0 ] || {
    echo "--- the strip's state"
    state
    echo "--- program output"
    cat "$T/vmkt.log" "$T/later.log" 2>/dev/null
    echo "--- mutter"
    tail -20 "$T/mutter.log"
    exit 1
}
