#!/bin/bash
# The real program sets the kernel's alarm timer for an armed 指定 alarm, as
# root may: a timerfd on CLOCK_REALTIME_ALARM (clock id 8) due 30 seconds
# before the set time, read back from /proc; edits move it and the stop
# removes it.
#
# With "user" (run as root, which makes the user's world): the program run as
# an unprivileged user (nobody) sets its wake-up through its helper vmkt-wake
# with the file capability cap_wake_alarm+ep, and shows no "cannot wake"
# balloon; `vmkt --check-wake` names the helper. The same program with a
# helper that lacks the capability shows the balloon and says that nothing
# can wake the machine; for a user without a local session the check says
# that the helper refuses it. The user's session is logind's state in a /run
# of the test's own (tests/linux/login_state.sh), which the program and its
# helper see in a mount namespace. An installed program (its helper in
# ../libexec/vmkt) is run as it is; one from a build tree is copied with its
# helper, and the copy of the helper is given the capability.
#
# With "systemd" and the test clock vmkt_wake_clock: the program without
# CAP_WAKE_ALARM on a session bus where a stand-in systemd user manager runs,
# beside a running clock (vmkt_wake_clock) that holds its timer and the timer
# of a clock that is gone. `vmkt --check-wake` and the program's start leave
# the running clock's timer, the start clears the gone clock's, and the
# program's own timer ends when the program is killed.
#
#   wake.sh VMKT [user]
#   wake.sh VMKT systemd WAKE_CLOCK
set -u

VMKT=${1:?usage: wake.sh VMKT [user | systemd WAKE_CLOCK]}
MODE=${2:-root}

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

# The seconds left on the alarm timer of the program (or of the process
# ALARM_PID), or nothing.
alarm_left() {
    local f
    for f in /proc/"${ALARM_PID:-$VPID}"/fdinfo/*; do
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

if [ "$MODE" = user ]; then
    [ "$(id -u)" = 0 ] || { echo "wake.sh VMKT user: run as root, which makes the user's world"; exit 1; }
    need_tools setpriv setcap dbus-daemon
    # A command, not a function: started in the background, the program is
    # the process started (setpriv runs it in its place).
    setpriv_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all)
    login_state=$(dirname "$0")/../linux/login_state.sh
    chmod 755 "$T"
    "$login_state" set "$T/login" 65534 local || exit 1
    as_user=("$login_state" run "$T/login" "${setpriv_user[@]}")
    printf '#!/bin/sh\nexec %s dbus-daemon "$@"\n' "${setpriv_user[*]}" >"$T/dbus-daemon-as-user"
    chmod 755 "$T/dbus-daemon-as-user"
    # The helper of the program, as the program finds it.
    helper_of() {
        local dir
        dir=$(dirname "$(realpath "$1")")
        if [ -e "$dir/../libexec/vmkt/vmkt-wake" ]; then
            realpath "$dir/../libexec/vmkt/vmkt-wake"
        else
            echo "$dir/vmkt-wake"
        fi
    }
    # copy_program DIR [capability]: the program and its helper side by side.
    copy_program() {
        mkdir -p "$1"
        cp "$VMKT" "$1/vmkt"
        cp "$(helper_of "$VMKT")" "$1/vmkt-wake"
        chmod 755 "$1" "$1/vmkt" "$1/vmkt-wake"
        [ -z "${2:-}" ] || setcap cap_wake_alarm+ep "$1/vmkt-wake"
    }
    if [ -e "$(dirname "$(realpath "$VMKT")")/../libexec/vmkt/vmkt-wake" ]; then
        WITH_CAP=$VMKT
    else
        copy_program "$T/with-cap" capability
        WITH_CAP=$T/with-cap/vmkt
    fi
    copy_program "$T/without-cap"

    # user_case NAME PROGRAM: the program as nobody in a world of its own,
    # with a session bus where a stand-in records the notifications.
    user_case() {
        local dir=$T/world-$1
        mkdir -p "$dir/config/VMKT" "$dir/home" "$dir/run"
        cp "$INI" "$dir/config/VMKT/VMKT.ini"
        chmod 700 "$dir/run"
        chown -R 65534:65534 "$dir"
        export XDG_CONFIG_HOME=$dir/config HOME=$dir/home XDG_RUNTIME_DIR=$dir/run
        # The test world's bus, its daemon run as the user.
        WORLD_DBUS_DAEMON=$T/dbus-daemon-as-user world_bus_at "$dir/run/bus" "$T/$1-bus.log" ||
            exit 1
        export DBUS_SESSION_BUS_ADDRESS=$BUS_ADDRESS
        RECORD=$dir/run/notifications
        "${as_user[@]}" /usr/bin/python3 "$(dirname "$0")/fake_notifications.py" \
            "$DBUS_SESSION_BUS_ADDRESS" "$RECORD" "$dir/run/ready" >"$T/$1-stand-in.log" 2>&1 &
        PIDS+=("$!")
        wait_for 10 test -e "$dir/run/ready" || { cat "$T/$1-stand-in.log"; exit 1; }
        "${as_user[@]}" "$2" --check-wake >"$T/$1-check" 2>&1
        CHECK_RC=$?
        sed 's/^/  check-wake: /' "$T/$1-check"
        if ! start_vmkt "${as_user[@]}" "$2"; then
            echo "the strip never appeared"
            cat "$T/vmkt.log"
            exit 1
        fi
    }
    helper_pid() { ALARM_PID=$(pgrep -P "$VPID" -x vmkt-wake); [ -n "$ALARM_PID" ]; }
    cannot_wake() { grep -q 'body=系统不允许唤醒电脑：电脑睡眠时闹铃不会响。' "$RECORD" 2>/dev/null; }
    end_vmkt() {
        click_close
        wait_exit 10 || fail "× ends the program"
    }

    echo "== a helper with the capability"
    user_case with-cap "$WITH_CAP"
    check "--check-wake exits with 0 (found $CHECK_RC)" [ "$CHECK_RC" = 0 ]
    check "--check-wake names the helper: $(tail -1 "$T/with-cap-check")" \
        grep -qx 'the clock would use: vmkt-wake helper' "$T/with-cap-check"
    set_fields "$H" "$M" 0
    click_start
    check "the start runs the helper" wait_for 5 helper_pid
    check "the helper's alarm timer is due 30 s before $H:$M:0" \
        wait_for 5 alarm_near $((set_at - 30 - now))
    check "the program holds no alarm timer of its own" eval '[ -z "$(ALARM_PID=$VPID alarm_left)" ]'
    check "the helper runs as nobody" [ "$(stat -c %u "/proc/$ALARM_PID")" = 65534 ]
    click_start
    check "the stop removes it" wait_for 5 no_alarm
    helper=$ALARM_PID
    end_vmkt
    helper_gone() { ! kill -0 "$helper" 2>/dev/null || grep -q '^State:.*Z' "/proc/$helper/status"; }
    check "the program's end ends the helper" wait_for 5 helper_gone
    check "no balloon said that the machine cannot be woken" eval '! cannot_wake'
    unset ALARM_PID

    echo "== a helper without the capability"
    user_case without-cap "$T/without-cap/vmkt"
    check "--check-wake exits with 1 (found $CHECK_RC)" [ "$CHECK_RC" = 1 ]
    check "--check-wake says nothing can wake it: $(tail -1 "$T/without-cap-check")" \
        grep -q '^the clock would use: none' "$T/without-cap-check"
    set_fields "$H" "$M" 0
    click_start
    check "the balloon says that the machine cannot be woken" wait_for 10 cannot_wake
    click_start
    end_vmkt

    echo "== a user without a local session"
    "$login_state" set "$T/login" 65534 remote || exit 1
    "${as_user[@]}" "$WITH_CAP" --check-wake >"$T/remote-check" 2>&1
    CHECK_RC=$?
    sed 's/^/  check-wake: /' "$T/remote-check"
    check "--check-wake exits with 1 (found $CHECK_RC)" [ "$CHECK_RC" = 1 ]
    check "--check-wake says that the helper refuses this user" \
        grep -q '^vmkt-wake helper: refused, no local session (' "$T/remote-check"

    echo "$PASSED passed, $FAILED failed"
    [ "$FAILED" = 0 ] || { echo "--- program output"; cat "$T/vmkt.log"; exit 1; }
    exit 0
fi

if [ "$MODE" = systemd ]; then
    WAKE_CLOCK=${3:?usage: wake.sh VMKT systemd WAKE_CLOCK}
    need_tools setpriv dbus-daemon
    start_bus session
    # A timer that a clock which is gone left, bound to no running service
    # (4194304 is beyond the largest process id Linux gives).
    gone=vmkt-wake-4194304.timer
    /usr/bin/python3 "$(dirname "$0")/../linux/fake_systemd.py" "$DBUS_SESSION_BUS_ADDRESS" \
        "$T/systemd" "$T/systemd-ready" 256 "leftover=$gone" >"$T/systemd.log" 2>&1 &
    PIDS+=("$!")
    wait_for 10 test -e "$T/systemd-ready" || { cat "$T/systemd.log"; exit 1; }
    # unit_is UNIT STATE: the stand-in holds the unit in that state ("" for
    # not at all).
    unit_is() { [ "$(awk -v u="$1" '$1 == u { print $2 }' "$T/systemd.units")" = "$2" ]; }

    "$WAKE_CLOCK" --systemd $((now + 3600)) >"$T/clock.out" 2>&1 &
    PIDS+=("$!")
    wait_for 10 grep -q ' ok$' "$T/clock.out" || { cat "$T/clock.out" "$T/systemd.log"; exit 1; }
    running=$(cut -d' ' -f1 "$T/clock.out")
    check "the running clock holds $running" wait_for 5 unit_is "$running" active

    "$VMKT" --check-wake >"$T/check" 2>&1
    sed 's/^/  check-wake: /' "$T/check"
    check "--check-wake finds that systemd can wake the machine" \
        grep -qx 'systemd user timer: can wake the machine, systemd 256' "$T/check"
    check "--check-wake leaves the running clock's timer" unit_is "$running" active
    check "--check-wake leaves the gone clock's timer to the clock's start" unit_is "$gone" active

    # Root without CAP_WAKE_ALARM (out of the bounding set, so the program
    # never has it): the kernel's alarm timer is refused, systemd takes it.
    if ! start_vmkt setpriv --bounding-set=-wake_alarm "$VMKT"; then
        echo "the strip never appeared"
        cat "$T/vmkt.log"
        exit 1
    fi
    check "the start clears the gone clock's timer" wait_for 10 unit_is "$gone" ""
    check "the start leaves the running clock's timer" unit_is "$running" active
    own=vmkt-wake-$VPID.timer
    set_fields "$H" "$M" 0
    click_start
    check "the start of 指定 sets $own" wait_for 10 unit_is "$own" active
    kill -KILL "$VPID"
    check "the killed program's timer ends with it" wait_for 10 unit_is "$own" ""
    check "the running clock's timer stays" unit_is "$running" active

    echo "$PASSED passed, $FAILED failed"
    [ "$FAILED" = 0 ] || { echo "--- program output"; cat "$T/vmkt.log" "$T/systemd.log"; exit 1; }
    exit 0
fi

if ! start_vmkt "$VMKT"; then
    echo "the strip never appeared"
    cat "$T/vmkt.log"
    exit 1
fi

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
