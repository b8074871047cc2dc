#!/bin/bash
# The cases that the virtual machine runs (scripts/test-vm.sh boots it; this
# script is on its second disk, /srv/vmkt, and runs at boot as root with its
# output on the serial console). Each goes through a real suspend of the
# guest (`systemctl suspend`, the kernel's deep sleep, S3) and a real resume:
# by the wake-up that the clock set, or, where the case says so, from the
# host (a line "VMKT-HOST wakeup-at SECONDS" asks the host for QMP's
# system_wakeup at that instant).
#
# The clock is the installed package, run by the user tester inside the
# session logind gave tty1 (tests/vm/session.sh starts it there), on an Xvfb
# display with a PulseAudio server whose default sink is a null sink, beside
# dunst (the desktop's notification server; what the clock said is read off
# the session bus with dbus-monitor). The console's last line is
# "VMKT-GUEST done N passed, N failed".
set -u
here=/srv/vmkt
exec 2>&1
# systemd-inhibit writes the clock's name escaped in the C locale.
export HOME=/root LANG=C.UTF-8
echo "VMKT-GUEST booted: $(cut -d' ' -f1 /proc/uptime) s since the kernel started"

# shellcheck source=../e2e/lib.sh
source "$here/tests/e2e/lib.sh"
chmod 755 "$T"
# A bound in seconds of the clock on the wall, not in tries: each try takes
# far longer than 0.1 s on an emulated processor.
wait_for() {
    local end=$(($(date +%s) + $1))
    shift
    while :; do
        "$@" && return 0
        [ "$(date +%s)" -lt "$end" ] || return 1
        sleep 0.1
    done
}
step() { echo "  $(date +%T) $*"; }
TESTER=1000
USER_RUN=/run/user/$TESTER
USER_BUS=unix:path=$USER_RUN/bus
HOME_CONFIG=/home/tester/.config/VMKT

finish() {
    echo "VMKT-GUEST done $PASSED passed, $FAILED failed"
    exit 0
}
fatal() {
    echo "FAILED: $*"
    FAILED=$((FAILED + 1))
    finish
}

# The package, as a user installs it: its postinst gives the helper its
# capability.
if ! dpkg -i "$here"/vmkt_*_amd64.deb >"$T/dpkg.log" 2>&1; then
    cat "$T/dpkg.log"
    fatal "the package installs"
fi
grep -i 'setcap\|capab' "$T/dpkg.log" || true
HELPER=/usr/libexec/vmkt/vmkt-wake

# The user's session on tty1, its user manager and its bus; the session's
# pipe that session.sh reads.
session_up() {
    loginctl list-sessions --no-legend 2>/dev/null | grep -q ' tester .*seat0' &&
        [ -S "$USER_RUN/bus" ] && [ -e /run/vmkt/session.ready ]
}
mkdir -p /run/vmkt
chown tester: /run/vmkt
mkfifo -m 600 /run/vmkt/session
chown tester: /run/vmkt/session
wait_for 120 session_up || {
    loginctl list-sessions
    systemctl status getty@tty1 user@$TESTER --no-pager
    fatal "tester's session on tty1 with its user manager"
}
session=$(loginctl list-sessions --no-legend | awk '$3 == "tester" && $4 == "seat0" { print $1; exit }')
echo "tester's session $session: $(loginctl show-session "$session" -p State -p Active -p Remote -p Class | paste -sd' ')"
user_manager_pid=$(systemctl show -p MainPID --value user@$TESTER.service)
echo "the user manager: user@$TESTER.service, process $user_manager_pid, $(grep CapEff "/proc/$user_manager_pid/status")"
# A command as tester, outside the session, with the session's bus.
as_tester() {
    setpriv --reuid=$TESTER --regid=$TESTER --init-groups \
        env HOME=/home/tester XDG_RUNTIME_DIR=$USER_RUN DBUS_SESSION_BUS_ADDRESS=$USER_BUS "$@"
}

start_xvfb
start_pulse || fatal "PulseAudio"
# The server works in T, which it made its own (0700): the session's
# programs reach its socket and their logs there.
chmod 755 "$T" "$T/pulse"
export PULSE_SERVER

echo "VMKT-GUEST ready: $(cut -d' ' -f1 /proc/uptime) s since the kernel started"

# ---- the clock in the session ---------------------------------------------------

# write_settings MODE EVENT: 默认功能 (0 倒计, 1 指定) and 默认事件 (0 a sound,
# 4 关机, 5 休眠) as the clock stores them.
write_settings() {
    mkdir -p "$HOME_CONFIG"
    printf '[Software]\nVMKT\\%s=%s\nVMKT\\%s=%s\n' '%U9ED8%U8BA4%U529F%U80FD' "$1" \
        '%U9ED8%U8BA4%U4E8B%U4EF6' "$2" >"$HOME_CONFIG/VMKT.ini"
    chown -R tester: /home/tester/.config
}
# in_session COMMAND-LINE: a command that session.sh runs inside the session.
in_session() { echo "$*" >/run/vmkt/session; }

# start_clock [BUS]: the clock started in the session (with BUS as its
# session bus: default the user manager's), dunst and dbus-monitor beside it
# on that bus; VPID the clock's process id. Waits for the strip.
start_clock() {
    local bus=${1:-$USER_BUS}
    CLOCK_LOG=$T/clock-$((++CLOCKS)).log NOTES=$T/notes-$CLOCKS.log
    # The session's programs write their logs here, in files made for them.
    : >"$CLOCK_LOG"
    : >"$NOTES"
    : >"$T/dunst-$CLOCKS.log"
    chmod 666 "$CLOCK_LOG" "$NOTES" "$T/dunst-$CLOCKS.log"
    rm -f /run/vmkt/clock.pid /run/vmkt/dunst.pid /run/vmkt/monitor.pid
    local envs="DISPLAY=$DISPLAY PULSE_SERVER=$PULSE_SERVER DBUS_SESSION_BUS_ADDRESS=$bus"
    in_session "echo \$\$ >/run/vmkt/monitor.pid; exec env $envs dbus-monitor --session \"interface='org.freedesktop.Notifications',member='Notify'\" >>$NOTES 2>&1"
    in_session "echo \$\$ >/run/vmkt/dunst.pid; exec env $envs dunst >>$T/dunst-$CLOCKS.log 2>&1"
    step "dunst and dbus-monitor started on $bus"
    wait_for 60 notifications_owned "$bus" ||
        { cat "$T/dunst-$CLOCKS.log"; fail "dunst owns the notifications' name"; }
    in_session "echo \$\$ >/run/vmkt/clock.pid; exec env $envs vmkt >>$CLOCK_LOG 2>&1"
    wait_for 30 test -s /run/vmkt/clock.pid || return 1
    VPID=$(cat /run/vmkt/clock.pid)
    step "the clock started (process $VPID)"
    if ! wait_for 120 find_strip || ! wait_for 60 strip_drawn; then
        world_alive "$VPID" || echo "  the clock has ended"
        cat "$CLOCK_LOG"
        return 1
    fi
    step "its strip is drawn"
}
notifications_owned() {
    setpriv --reuid=$TESTER --regid=$TESTER --init-groups env DBUS_SESSION_BUS_ADDRESS="$1" \
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
        grep -q 'boolean true'
}
# Ends the clock (×), dunst and the monitor.
end_clock() {
    click_close
    wait_for 30 exited || { fail "× ends the clock"; kill "$VPID"; }
    kill "$(cat /run/vmkt/dunst.pid)" "$(cat /run/vmkt/monitor.pid)" 2>/dev/null
}
said() { grep -q "string \"$1" "$NOTES"; }

# ---- what the machine did -------------------------------------------------------

# The instant (seconds since the epoch, with a fraction) of the first kernel
# line matching the pattern since the instant MARK.
kernel_line_at() {
    journalctl -k -o short-unix --no-pager --since "@$MARK" -g "$1" 2>/dev/null |
        awk '/^[0-9]/ { print $1; exit }'
}
resumed() { [ -n "$(kernel_line_at 'PM: suspend exit')" ]; }
# suspend: `systemctl suspend` as the user would (through logind); MARK is
# the instant before it.
suspend() {
    # QEMU's real-time clock keeps the flag of an alarm that has rung, and
    # that wakes the next sleep at once; clearing the alarm clears it (the
    # kernel sets the alarm anew from its alarm timers as it goes to sleep).
    echo 0 >/sys/class/rtc/rtc0/wakealarm
    MARK=$(date +%s)
    sleep 1 # the journal's --since counts whole seconds
    step "systemctl suspend"
    systemctl suspend
}
inhibited() { systemd-inhibit --list --no-pager --no-legend 2>/dev/null | grep -q 'Vemko闹钟'; }
# The instants at which streams began playing on the null sink, written as
# they come (pactl subscribe).
watch_streams() {
    STREAMS=$T/streams-$CLOCKS.log
    : >"$STREAMS"
    # Line by line: into a pipe pactl would write its lines in blocks.
    stdbuf -oL pactl subscribe 2>/dev/null | while read -r line; do
        case $line in *"'new' on sink-input"*) date +%s.%N ;; esac
    done >>"$STREAMS" &
    PIDS+=("$!")
}
# The first stream that began after the instant given.
first_stream_after() { awk -v t="$1" '$1 >= t { print; exit }' "$STREAMS" 2>/dev/null; }
# A stream that plays (the clock's connection made 5 s ahead may hold a
# corked one).
ringing() { pactl list sink-inputs 2>/dev/null | grep -q 'Corked: no'; }
silent() { ! ringing; }

# The wake-up the clock asked for, as each path holds it: the user manager's
# timer (its next elapse), the helper's or the clock's own alarm timer (the
# seconds left on a CLOCK_REALTIME_ALARM timerfd).
systemd_timer_next() {
    local unit next
    for unit in $(as_tester systemctl --user list-units --all --plain --no-legend 'vmkt-wake*.timer' 2>/dev/null | awk '{ print $1 }'); do
        next=$(as_tester systemctl --user show -p NextElapseUSecRealtime --value "$unit" 2>/dev/null)
        [ -z "$next" ] || date -d "$next" +%s
    done
}
alarm_timer_due() { # alarm_timer_due PID: the instant its alarm timer is due
    local f left
    for f in /proc/"$1"/fdinfo/*; do
        if grep -qx 'clockid: 8' "$f" 2>/dev/null; then
            left=$(sed -n 's/^it_value: (\([0-9]*\),.*/\1/p' "$f")
            echo $(($(date +%s) + left))
            return
        fi
    done
}
# wake_due PATH: the instant the path's wake-up is due, or nothing.
wake_due() {
    case $1 in
    systemd) systemd_timer_next ;;
    helper) alarm_timer_due "$(pgrep -P "$VPID" -x vmkt-wake)" ;;
    root) alarm_timer_due "$VPID" ;;
    esac
}
# due_near PATH INSTANT: the wake-up is due within 2 s of the instant.
due_near() {
    local due
    due=$(wake_due "$1" | head -1)
    [ -n "$due" ] && [ "${due%% *}" -ge $(($2 - 2)) ] && [ "${due%% *}" -le $(($2 + 2)) ]
}

# set_alarm SECONDS: 指定 set that far ahead (SET_AT) and started.
set_alarm() {
    SET_AT=$(($(date +%s) + $1))
    set_fields "$(date -d "@$SET_AT" +%-H)" "$(date -d "@$SET_AT" +%-M)" "$(date -d "@$SET_AT" +%-S)"
    click_start
    step "指定 started for $(date -d "@$SET_AT" +%T) ($SET_AT)"
}

FIGURES=$T/figures
# ---- the cases --------------------------------------------------------------------

# wake_case NAME PATH [BUS]: 指定 armed, the machine suspended, woken by the
# clock's own wake-up about 30 s before the set time, kept awake from the
# resume until the ring ends, the ring at the set time.
wake_case() {
    local name=$1 path=$2 bus=${3:-} resume ring lead error
    echo "== $name"
    write_settings 1 0
    if [ "$path" = root ]; then
        start_clock_as_root || { fail "the clock's strip"; return; }
    else
        start_clock "$bus" || { fail "the clock's strip"; return; }
    fi
    watch_streams
    set_alarm 150
    check "$path: the wake-up is due 30 s before the set time" wait_for 30 due_near "$path" $((SET_AT - 30))
    if [ "$path" = systemd ]; then
        as_tester vmkt --check-wake >"$T/check-wake.log" 2>&1
        sed 's/^/  check-wake: /' "$T/check-wake.log"
        check "the clock's timer is still due after vmkt --check-wake" due_near systemd $((SET_AT - 30))
    fi
    check "no inhibitor lock before the sleep" eval '! inhibited'
    # Should nothing wake it, the host does, 2 minutes after the set time.
    echo "VMKT-HOST wakeup-at $((SET_AT + 120))"
    suspend
    check "the machine resumed" wait_for $((SET_AT - MARK + 180)) resumed
    resume=$(kernel_line_at 'PM: suspend exit')
    step "woken by IRQ $(cat /sys/power/pm_wakeup_irq 2>/dev/null || echo '(none named)'); the kernel's alarm: $(cat /sys/class/rtc/rtc0/wakealarm 2>/dev/null)"
    check "it slept in S3" [ -n "$(kernel_line_at 'PM: suspend entry .deep.')" ]
    lead=$(python3 -c "print(round($SET_AT - ${resume:-0}, 1))")
    echo "  resumed at $resume, $lead s before the set time $SET_AT"
    check "woken 20 to 35 s before the set time (found $lead s)" \
        python3 -c "import sys; sys.exit(not 20 <= $lead <= 35)"
    if wait_for 20 inhibited; then
        pass "the clock holds an inhibitor lock after the resume"
    else
        fail "the clock holds an inhibitor lock after the resume"
        systemd-inhibit --list --no-pager
        journalctl --no-pager -b -u polkit -u systemd-logind --since "@$MARK" | tail -n 8
    fi
    check "the alarm rings" wait_for 60 ringing
    wait_for 10 eval '[ -n "$(first_stream_after "$resume")" ]'
    ring=$(first_stream_after "$resume")
    error=$(python3 -c "print(round(${ring:-0} - $SET_AT, 3))")
    echo "  the ring began at $ring, $error s after the set time"
    check "the ring began at the set time (found $error s after it)" \
        python3 -c "import sys; sys.exit(not 0 <= $error < 1.5)"
    check "the status text flashes" flashes 10
    check "the inhibitor lock is held while the alarm rings" inhibited
    echo "$name lead $lead ring $error" >>"$FIGURES"
    click_start
    check "the stop silences it" wait_for 10 silent
    check "the inhibitor lock is let go at the ring's end" wait_for 10 eval '! inhibited'
    end_clock
}

# The clock run by root (outside the session): its own kernel alarm timer.
start_clock_as_root() {
    CLOCK_LOG=$T/clock-$((++CLOCKS)).log NOTES=/dev/null
    mkdir -p /root/.config/VMKT
    cp "$HOME_CONFIG/VMKT.ini" /root/.config/VMKT/VMKT.ini
    DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-bus vmkt >>"$CLOCK_LOG" 2>&1 &
    VPID=$!
    PIDS+=("$VPID")
    wait_for 60 find_strip && wait_for 60 strip_drawn
}

# A session bus of the test's own, with no systemd manager on it, run by
# tester: the clock there cannot take the systemd path. Sets BUS_ADDRESS.
private_bus() {
    mkdir -p "$T/private" && chown tester: "$T/private"
    rm -f "$T/private/bus"
    world_bus_at "$T/private/bus" "$T/private/bus.log" \
        setpriv --reuid="$TESTER" --regid="$TESTER" --init-groups
}

# nopath_case: neither the systemd path (a bus without a manager) nor the
# helper (its capability taken off) nor root: the first start says so; woken
# from outside 5 minutes after the set time, the clock says what it missed
# and rings nothing.
nopath_case() {
    local resume
    echo "== no path: said at the first start; woken late from outside, the alarm is missed"
    setcap -r "$HELPER"
    write_settings 1 0
    private_bus && start_clock "$BUS_ADDRESS" || { fail "the clock's strip"; setcap cap_wake_alarm+ep "$HELPER"; return; }
    watch_streams
    set_alarm 90
    check "the first start says that the machine cannot be woken" \
        wait_for 30 said '系统不允许唤醒电脑：电脑睡眠时闹铃不会响。'
    echo "VMKT-HOST wakeup-at $((SET_AT + 300))"
    suspend
    check "the machine resumed" wait_for $((SET_AT + 300 - MARK + 120)) resumed
    resume=$(kernel_line_at 'PM: suspend exit')
    check "nothing woke it before the host did ($((${resume%.*} - SET_AT)) s after the set time)" \
        [ "${resume%.*}" -ge $((SET_AT + 298)) ]
    check "the clock says that it missed the alarm" wait_for 30 said "错过了 "
    check "and rang nothing" eval '[ ! -s "$STREAMS" ] && silent'
    end_clock
    setcap cap_wake_alarm+ep "$HELPER"
}

poweroff_seen() { journalctl --no-pager --since "@$MARK" -g 'power-off|Powering off|poweroff' 2>/dev/null | grep -qv '^-- '; }
# countdown_case: a 倒计 of 3 minutes with 关机, the machine asleep for more
# than 60 s of it: stopped with its warning, the machine not powered off.
countdown_case() {
    local started
    echo "== a 倒计 with 关机 across a sleep of more than 60 s"
    write_settings 0 4
    start_clock || { fail "the clock's strip"; return; }
    set_fields 0 3 0
    click_start
    started=$(date +%s)
    echo "VMKT-HOST wakeup-at $((started + 100))"
    suspend
    check "the machine resumed" wait_for 200 resumed
    check "the clock says that the countdown stopped" wait_for 30 said '电脑睡眠过，倒计已经停止。'
    check "the machine is not powered off when the countdown would have ended" \
        eval '! wait_for $((started + 200 - $(date +%s))) poweroff_seen'
    end_clock
}

# sleep_case: 指定 with 休眠, the machine woken for it (the clock holding its
# inhibitor lock): at the set time the clock's own suspend puts it to sleep
# through logind; the host wakes it again.
sleep_case() {
    local entry
    echo "== 指定 with 休眠 on a machine woken for it"
    write_settings 1 5
    start_clock || { fail "the clock's strip"; return; }
    set_alarm 150
    check "the wake-up is due 30 s before the set time" wait_for 30 due_near systemd $((SET_AT - 30))
    suspend
    check "the machine resumed" wait_for $((SET_AT - MARK + 60)) resumed
    check "the clock holds an inhibitor lock after the resume" wait_for 20 inhibited
    echo "VMKT-HOST wakeup-at $((SET_AT + 40))"
    MARK=$((SET_AT - 1))
    check "at the set time the clock suspended the machine" \
        wait_for 120 eval '[ -n "$(kernel_line_at "PM: suspend entry .deep.")" ]'
    entry=$(kernel_line_at 'PM: suspend entry .deep.')
    echo "  the clock's suspend began at $entry, $(python3 -c "print(round(${entry:-0} - $SET_AT, 1))") s after the set time"
    check "and it was woken again" wait_for 120 resumed
    end_clock
}

CLOCKS=0
cases=${VMKT_VM_CASES:-systemd helper root nopath countdown sleep}
for c in $cases; do
    case $c in
    systemd) wake_case "the systemd user timer wakes the machine for 指定" systemd ;;
    helper)
        if private_bus; then
            wake_case "the vmkt-wake helper wakes the machine for 指定" helper "$BUS_ADDRESS"
        else
            fail "a session bus of the test's own"
        fi
        ;;
    root) wake_case "the kernel alarm timer of a clock run by root wakes the machine" root ;;
    nopath) nopath_case ;;
    countdown) countdown_case ;;
    sleep) sleep_case ;;
    *) fail "no case $c" ;;
    esac
done
echo "--- figures"
cat "$FIGURES" 2>/dev/null
if [ "$FAILED" != 0 ]; then
    echo "--- the clocks' output"
    grep -hv 'pa_write() failed' "$T"/clock-*.log | tail -n 40
fi
finish
