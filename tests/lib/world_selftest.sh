#!/usr/bin/env bash
# The test world's own test: each piece comes up and answers, and a piece
# that does not come up says why in its own words. For the second, every
# piece is pointed at a program that fails the way a broken installation
# does: it writes an error and ends.
set -uo pipefail
# shellcheck source=world.sh
source "$(dirname "$0")/world.sh"
world_begin selftest

FAILED=0
PASSED=0
pass() { echo "ok: $*"; PASSED=$((PASSED + 1)); }
fail() { echo "FAILED: $*"; FAILED=$((FAILED + 1)); }
# Under CI every piece is installed: a missing one is a failure there.
missing() {
    if [ -n "${CI:-}" ] && [ "$CI" != false ] && [ "$CI" != 0 ]; then
        fail "$1 is not installed, and CI installs everything"
    else
        echo "skipped: $1 is not installed"
    fi
}

# ---- a piece that fails says why ------------------------------------------------

WORDS="failing piece: cannot bind the socket: Permission denied"
cat >"$T/failing" <<EOF
#!/bin/sh
echo "$WORDS" >&2
exit 1
EOF
chmod +x "$T/failing"

# says_why PIECE OUTPUT CODE: the start gave 1, named the piece and showed
# the failing program's own words.
says_why() {
    local piece=$1 out=$2 code=$3
    if [ "$code" != 0 ] && [[ $out == *"$piece did not start"* ]] && [[ $out == *"$WORDS"* ]]; then
        pass "$piece, when it fails, says why:"
        sed 's/^/    /' <<<"$out"
    else
        fail "$piece, when it fails, says why (gave $code): $out"
    fi
}

out=$(WORLD_DBUS_DAEMON=$T/failing world_bus session failing-bus 2>&1)
says_why dbus-daemon "$out" $?
out=$(WORLD_XVFB=$T/failing world_xvfb 2>&1)
says_why Xvfb "$out" $?
out=$(WORLD_PULSEAUDIO=$T/failing start_sound_server pulseaudio "$T/failing-sound" t 2>&1)
says_why PulseAudio "$out" $?
out=$(WORLD_WINE=$T/failing world_wine_prefix "$T/failing-wine/prefix" 2>&1)
says_why "the Wine prefix" "$out" $?

# ---- each piece comes up and answers ---------------------------------------------

if command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null; then
    if world_bus system; then
        if dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetId >/dev/null 2>&1; then
            pass "a private system bus answers at $DBUS_SYSTEM_BUS_ADDRESS (daemon $BUS_PID)"
        else
            fail "the private system bus at $DBUS_SYSTEM_BUS_ADDRESS does not answer"
        fi
    else
        fail "a private system bus starts"
    fi
else
    missing "dbus-daemon (dbus)"
fi

if command -v Xvfb >/dev/null && command -v xdpyinfo >/dev/null && command -v trayer >/dev/null; then
    if world_xvfb && xdpyinfo >/dev/null 2>&1; then
        pass "Xvfb answers on $DISPLAY"
        world_trayer && world_tray_host && pass "a tray host is on $DISPLAY" ||
            fail "a tray host starts on $DISPLAY"
    else
        fail "Xvfb starts and answers"
    fi
else
    missing "Xvfb, xdpyinfo or trayer (xvfb x11-utils trayer)"
fi

if command -v pulseaudio >/dev/null && command -v pactl >/dev/null; then
    if start_sound_server pulseaudio "$T/sound" t && pactl info >/dev/null 2>&1; then
        pass "PulseAudio answers at $PULSE_SERVER"
        stop_sound_server TERM
    else
        fail "PulseAudio starts and answers"
    fi
else
    missing "PulseAudio (pulseaudio pulseaudio-utils)"
fi

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]
