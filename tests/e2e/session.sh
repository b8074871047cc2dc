#!/bin/bash
# One clock per session, and the end of the session, with the real program
# under Xvfb with a notification area (trayer) and a private session bus:
# - the clock owns invalid.vemko.vmkt there, with the freedesktop
#   application interface on /invalid/vemko/vmkt;
# - a second start shows the running clock's strip, also when it was hidden,
#   and ends with exit code 0, leaving one clock;
# - SIGTERM, which logind sends a session's processes at logout, ends the
#   clock with exit code 0 while a countdown runs, without a question, the
#   settings kept;
# - without a session bus each start runs on its own.
#
#   session.sh VMKT
set -u

VMKT=${1:?usage: session.sh VMKT}

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
need_tools Xvfb trayer xdotool xwininfo import compare dbus-daemon gdbus

use_temporary_world
start_xvfb
start_trayer
export PULSE_SERVER=unix:$T/no-sound-server/native

start_bus session

# Settings as the program writes them: ring length, mode and action.
INI=$XDG_CONFIG_HOME/VMKT/VMKT.ini
mkdir -p "$(dirname "$INI")"
printf '[Software]\nVMKT\\%s=%s\nVMKT\\%s=%s\nVMKT\\%s=%s\n' \
    '%U95F9%U94C3%U65F6%U957F' 180 '%U9ED8%U8BA4%U529F%U80FD' 0 \
    '%U9ED8%U8BA4%U4E8B%U4EF6' 1 >"$INI"
cp "$INI" "$T/stored.ini"
settings_kept() { ! grep -vxFf "$INI" "$T/stored.ini" >/dev/null; }

# How many strips are shown (windows of 333x22 named Vemko闹钟).
strips() {
    local w n=0
    for w in $(xdotool search --onlyvisible --name '^Vemko' 2>/dev/null); do
        xwininfo -id "$w" | grep -q 'Width: 333' && n=$((n + 1))
    done
    echo "$n"
}
# A later start: its exit code in LATER_RC (124 when it still ran after 10 s).
later_start() {
    timeout 10 "$VMKT" >>"$T/later.log" 2>&1
    LATER_RC=$?
}
terminated() { # terminated PID: SIGTERM, then the exit code in RC
    VPID=$1
    kill -TERM "$VPID"
    if wait_exit 5; then
        check "SIGTERM ends the clock with exit code 0 (found $RC)" [ "$RC" = 0 ]
    else
        fail "SIGTERM ends the clock"
        kill -KILL "$VPID"
    fi
}

# ---- one clock on the session bus ------------------------------------------------

if ! start_vmkt "$VMKT"; then
    echo "the strip never appeared"
    cat "$T/vmkt.log"
    exit 1
fi
FIRST=$VPID
owner() {
    gdbus call --session --dest org.freedesktop.DBus --object-path / \
        --method org.freedesktop.DBus.GetNameOwner invalid.vemko.vmkt >/dev/null 2>&1
}
check "the clock owns invalid.vemko.vmkt on the session bus" owner
app() { # app METHOD ARGS...: a call of the clock's application interface
    local method=$1
    shift
    gdbus call --session --dest invalid.vemko.vmkt --object-path /invalid/vemko/vmkt \
        --method "org.freedesktop.Application.$method" "$@" 2>&1
}
interface=$(gdbus introspect --session --dest invalid.vemko.vmkt --object-path /invalid/vemko/vmkt |
    sed -n '/interface org.freedesktop.Application {/,/};/p')
for method in "Activate(in  a{sv} " "Open(in  as " "ActivateAction(in  s "; do
    check "org.freedesktop.Application has ${method%%(*}" grep -qF "$method" <<<"$interface"
done
opened=$(app Open "['file:///tmp/x']" '{}')
check "Open answers with an error (found: $opened)" grep -q 'org.freedesktop.DBus.Error.NotSupported' <<<"$opened"

later_start
check "a second start ends with exit code 0 (found $LATER_RC)" [ "$LATER_RC" = 0 ]
check "one strip is shown (found $(strips))" [ "$(strips)" = 1 ]
check "the first clock still runs" kill -0 "$FIRST"

# "-" hides the strip into the notification area; a second start brings it
# back, as 显示界面 does.
# The icon sits in trayer's bar at the bottom of the screen.
icon_embedded() {
    local w
    for w in $(windows); do
        [ "$(xwininfo -id "$w" | awk '/Absolute upper-left Y/ {print $NF}')" -gt 700 ] && return 0
    done
    return 1
}
check "the tray icon is in the notification area" wait_for 10 icon_embedded
at $((X + 299)) 11 && xdotool click 1
check "\"-\" hides the strip" wait_for 5 gone "$STRIP"
later_start
check "a second start ends with exit code 0 (found $LATER_RC)" [ "$LATER_RC" = 0 ]
check "and the strip is shown again" wait_for 5 mapped "$STRIP"
# Activate itself, as a desktop calls it.
at $((X + 299)) 11 && xdotool click 1
check "\"-\" hides the strip again" wait_for 5 gone "$STRIP"
activated=$(app Activate '{}')
check "Activate answers (found: $activated)" [ "$activated" = "()" ]
check "and shows the strip" wait_for 5 mapped "$STRIP"

# ---- SIGTERM at logout ---------------------------------------------------------------

# While a countdown runs a close asks first; the end of the session does
# not, so the clock is gone within the time.
set_fields 0 5 0
click_start
at 300 300
import -display "$DISPLAY" -window root -crop "$LABEL" "$T/label-0.png" 2>/dev/null
ticking() {
    import -display "$DISPLAY" -window root -crop "$LABEL" "$T/label-1.png" 2>/dev/null
    ! same_png "$T/label-0.png" "$T/label-1.png"
}
check "the countdown runs (its status changes)" wait_for 4 ticking
terminated "$FIRST"
check "the settings are kept" settings_kept
check "the name is free again" eval '! owner'

# ---- without a session bus -----------------------------------------------------------

export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-session-bus
start_vmkt "$VMKT"
ALONE1=$VPID
"$VMKT" >>"$T/vmkt.log" 2>&1 &
ALONE2=$!
PIDS+=("$ALONE2")
check "without a session bus a second start runs on its own: two strips" wait_for 10 eval '[ "$(strips)" = 2 ]'
terminated "$ALONE2"
terminated "$ALONE1"

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ] || { echo "--- program output"; cat "$T/vmkt.log" "$T/later.log" 2>/dev/null; exit 1; }
