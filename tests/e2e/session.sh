#!/bin/bash
# One clock per session, and the end of the session, with the real program
# under Xvfb with a notification area (trayer) and a private session bus:
# - the clock owns invalid.vemko.vmkt there, with the freedesktop
#   application interface on /invalid/vemko/vmkt;
# - a second start shows the running clock's strip, also when it was hidden,
#   and ends with exit code 0, leaving one clock;
# - SIGTERM, which logind sends a session's processes at logout where it is
#   set to kill them, ends the clock with exit code 0 while a countdown runs,
#   without a question, the settings kept;
# - an owner of the name that does not answer: one that is ending leaves the
#   name to the new start; one that holds it keeps the new start without the
#   name until it lets it go, then the new start claims it;
# - without a session bus each start runs on its own;
# - the clock ends when its display goes, as at a logout where logind does
#   not end the session's processes.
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

# ---- an owner of the name that does not answer ---------------------------------------

HOLDER=$(dirname "$0")/name_holder.py
holder() { # holder MODE: the stand-in owns the name; its process id in HOLDER_PID
    /usr/bin/python3 "$HOLDER" "$1" >>"$T/holder.log" 2>&1 &
    HOLDER_PID=$!
    PIDS+=("$HOLDER_PID")
    wait_for 10 owner
}
owner_pid() {
    gdbus call --session --dest org.freedesktop.DBus --object-path / \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID invalid.vemko.vmkt 2>/dev/null |
        sed -n 's/.*uint32 \([0-9]*\).*/\1/p'
}

# One that is ending: the new start gets no answer, finds the name free and
# claims it.
check "a stand-in that ends at the first call owns the name" holder ending
STRIP_WAIT=30 start_vmkt "$VMKT"
check "the start became the clock: it owns the name" wait_for 10 eval '[ "$(owner_pid)" = "$VPID" ]'
check "one strip is shown (found $(strips))" [ "$(strips)" = 1 ]
terminated "$VPID"

# One that holds the name and never answers: the new start runs without it
# until the name is released, then claims it, so that a later start finds it.
check "a silent stand-in owns the name" holder silent
STRIP_WAIT=30 start_vmkt "$VMKT"
TAKER=$VPID
check "the start runs while the silent owner holds the name" [ "$(owner_pid)" = "$HOLDER_PID" ]
kill "$HOLDER_PID"
check "the clock claims the name once it is released" wait_for 10 eval '[ "$(owner_pid)" = "$TAKER" ]'
activated=$(app Activate '{}')
check "and answers Activate (found: $activated)" [ "$activated" = "()" ]
later_start
check "a later start ends with exit code 0 (found $LATER_RC)" [ "$LATER_RC" = 0 ]
check "one strip is shown (found $(strips))" [ "$(strips)" = 1 ]
terminated "$TAKER"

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

# ---- the display goes -------------------------------------------------------------------

# Where logind does not end a session's processes at logout (Debian's
# default), the clock without a session manager ends when its display goes.
start_vmkt "$VMKT"
XVFB_PID=${PIDS[0]}
kill "$XVFB_PID"
if wait_exit 10; then
    check "the clock ends when its display goes, with Qt's exit code 1 (found $RC)" [ "$RC" = 1 ]
else
    fail "the clock ends when its display goes"
fi
check "the settings are kept" settings_kept

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ] || { echo "--- program output"; cat "$T/vmkt.log" "$T/later.log" 2>/dev/null; exit 1; }
