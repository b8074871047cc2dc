#!/usr/bin/env bash
# The real program as scaling and assistive technology meet it: at a scale
# factor of 2 the strip is 666×44 device pixels at its place, its controls
# drawn whole; over AT-SPI every control has its name and the status text is
# announced when it changes.
#
#   access.sh VMKT [ARTIFACT_DIR]
set -u
VMKT=$1
ART=${2:-}
[ -n "$ART" ] && mkdir -p "$ART"
source "$(dirname "$0")/lib.sh"
need_tools Xvfb xdotool xwininfo import compare dbus-daemon
PASSED=0
FAILED=0
use_temporary_world
start_xvfb
read -r SCREEN_W _ < <(xdotool getdisplaygeometry)

echo "-- scale factor 2"
QT_SCALE_FACTOR=2 start_vmkt "$VMKT" || fail "no strip at scale factor 2"
if [ -n "${STRIP:-}" ]; then
    read -r X Y W H < <(xwininfo -id "$STRIP" | awk '/Absolute upper-left X/ {x=$NF}
        /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
    # Its right end 140 (device: 280) pixels left of the screen's right edge.
    check "the strip is 666x44 at $((SCREEN_W - 946)),0 (found ${W}x$H at $X,$Y)" \
        test "$W $H $X $Y" = "666 44 $((SCREEN_W - 946)) 0"
    capture "$T/scaled.png" root "666x44+$X+$Y"
    [ -n "$ART" ] && cp "$T/scaled.png" "$ART/strip-scaled-2.png"
    # dark PNG X Y W H: how many dark pixels the picture shows there.
    dark() {
        convert "$1" +repage -crop "$4x$5+$2+$3" +repage txt:- 2>/dev/null |
            awk -F'[:(,) ]+' 'NR > 1 && $3 < 90 && $4 < 90 && $5 < 90 {n++} END {print n + 0}'
    }
    # Every control drawn at twice its size: the close button's × in the
    # last 44 pixels, the unit word 秒 right of the seconds field (2 × 154),
    # and the black border along the whole bottom of 标签设定 (logical row 20,
    # device row 40: a sharp line, one device pixel, as Qt draws a cosmetic pen).
    check "the close button's caption is drawn at the right end" test "$(dark "$T/scaled.png" 618 4 40 36)" -gt 40
    check "the unit word 秒 is drawn right of its field" test "$(dark "$T/scaled.png" 310 8 28 30)" -gt 30
    check "the label's border runs along its bottom edge" test "$(dark "$T/scaled.png" 106 40 250 1)" -gt 240
    kill "$VPID" 2>/dev/null
    wait "$VPID" 2>/dev/null
fi

echo "-- AT-SPI"
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
    fail "AT-SPI: needs packages at-spi2-core and python3-pyatspi"
else
    start_bus session
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$T/atspi.log" 2>&1 &
    PIDS+=("$!")
    a11y_bus() {
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress >/dev/null 2>&1
    }
    wait_for 10 a11y_bus || fail "the accessibility bus did not start"
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_vmkt "$VMKT" || fail "no strip for AT-SPI"
    if /usr/bin/python3 "$(dirname "$0")/atspi_tree.py" vmkt >"$T/atspi-tree.txt" 2>&1; then
        pass "AT-SPI: every control named, the status text announced"
    else
        fail "AT-SPI: $(grep FAILED "$T/atspi-tree.txt" | head -1)"
    fi
    cat "$T/atspi-tree.txt"
    [ -n "$ART" ] && cp "$T/atspi-tree.txt" "$ART/atspi-tree.txt"
fi

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
