#!/bin/bash
# The desktop program when its surroundings fail: no sound server, a sound
# server that dies mid-ring and comes back (each on PulseAudio and on
# PipeWire's pulse server), no notification area, no D-Bus for power off and
# suspend or one that does not answer (the system bus or the session bus), no
# DPMS for the display, an unwritable or corrupt settings file and an
# unwritable machine autostart folder. In every case a short countdown still
# falls due and the strip
# flashes, the settings are not lost, and the program exits with code 0 when
# closed.
#
#   faults.sh VMKT ARTIFACT_DIR
#
# FAULTS=REGEX runs only the cases whose names match (some compare the strip
# with what the first two cases showed). FAULTS_SOUND_SERVER=pipewire runs
# only the sound cases, on PipeWire's pulse server (ctest
# qt.faults_pipewire_e2e); by default they run on PulseAudio with the rest.
#
# Like desktop.sh it starts what it needs itself (Xvfb, trayer, a private
# PulseAudio server with a null sink, PipeWire for its cases) and works in a
# temporary directory.
set -u
SOUND=${FAULTS_SOUND_SERVER:-pulseaudio}
case $SOUND in
pulseaudio | pipewire) ;;
*) echo "FAULTS_SOUND_SERVER is pulseaudio or pipewire, not $SOUND"; exit 2 ;;
esac

VMKT=${1:?usage: faults.sh VMKT ARTIFACT_DIR}
ART=${2:?usage: faults.sh VMKT ARTIFACT_DIR}
mkdir -p "$ART"
rm -f "$ART"/*.png

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
need_tools Xvfb trayer xdotool xwininfo xdpyinfo import compare pulseaudio pactl parec od dbus-daemon
[ "$SOUND" = pulseaudio ] || need_tools pipewire wireplumber pipewire-pulse

use_temporary_world
start_xvfb
start_pulse || exit 1
SERVER=$PULSE_SERVER

# ---- helpers ------------------------------------------------------------------

# A fresh settings folder and autostart folder for one case.
new_world() {
    CASE=$1
    export XDG_CONFIG_HOME=$T/$CASE/config XDG_CONFIG_DIRS=$T/$CASE/xdg
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS"
    INI=$XDG_CONFIG_HOME/VMKT/VMKT.ini
    export PULSE_SERVER=$SERVER
    echo "== $CASE"
}
# Stored settings in the form the program writes them: ring length, mode and
# action (the index of the action list).
write_settings() { # write_settings RING MODE ACTION
    mkdir -p "$(dirname "$INI")"
    printf '[Software]\nVMKT\\%s=%s\nVMKT\\%s=%s\nVMKT\\%s=%s\n' \
        '%U95F9%U94C3%U65F6%U957F' "$1" '%U9ED8%U8BA4%U529F%U80FD' "$2" \
        '%U9ED8%U8BA4%U4E8B%U4EF6' "$3" >"$INI"
    cp "$INI" "$T/$CASE/stored.ini"
}
# Every stored value is still there (the start writes the mode again).
settings_kept() { ! grep -vxFf "$INI" "$T/$CASE/stored.ini" >/dev/null; }
file_untouched() { cmp -s "$INI" "$T/$CASE/stored.ini"; }
# The two drop-down lists of the strip (mode and action): they show what the
# settings hold.
COMBOS=(47x20+$((X + 1))+1 59x20+$((X + 184))+1)
combos_shot() { # combos_shot NAME: both lists, side by side, into T
    at 300 300
    capture "$T/$1-mode.png" root "${COMBOS[0]}"
    capture "$T/$1-action.png" root "${COMBOS[1]}"
    cp "$T/$1-mode.png" "$T/$1-action.png" "$ART/"
}
combos_as() { same_png "$T/$1-mode.png" "$T/$2-mode.png" && same_png "$T/$1-action.png" "$T/$2-action.png"; }
# A countdown of 2 s, started with the start button.
countdown() {
    set_fields 0 0 2
    click_start
    at 300 300
}
falls_due() { check "$CASE: the countdown falls due and the strip flashes red and black" flashes 8; }
stop_alarm() {
    click_start
    at 300 300
    check "$CASE: 停止 answers and the flashing stops" wait_for 5 stays_black
}
closes() { # closes: × while idle ends the program with exit code 0
    click_close
    if wait_exit 10; then
        check "$CASE: × ends the program with exit code 0 (found $RC)" [ "$RC" = 0 ]
    else
        fail "$CASE: × ends the program"
        kill "$VPID"
    fi
}
begin() { # begin [COMMAND...]: starts the program (by default vmkt itself)
    [ $# -gt 0 ] || set -- "$VMKT"
    if ! start_vmkt "$@"; then
        fail "$CASE: the strip appears"
        cat "$T/vmkt.log"
        exit 1
    fi
}
# strip_menu DONE KEYS...: opens the strip's popup menu (there is no
# notification area), presses the keys and waits for the command DONE, their
# effect; gives 1 unless it comes (see menu_until).
right_click_strip() { at $((X + 60)) 11 && xdotool click 3; }
strip_menu() {
    local done=$1
    shift
    menu_until "$done" right_click_strip 'strip right release' "$@"
}
# Every menu opened since `before` is closed again.
menus_closed() { [ -z "$(new_windows)" ]; }
# The submenu 软件设置, opened with its first item highlighted: SUBMENU.
SUBMENU=
find_submenu() { SUBMENU=$(new_windows | grep -vx "$MENU" | head -1); [ -n "$SUBMENU" ]; }
submenu_shot() { # submenu_shot NAME: a picture of the submenu into T
    strip_menu find_submenu Down Down Right || return 1
    capture "$T/$1.png" "$SUBMENU"
    close_new_windows
}
# 软件设置 > 气泡提醒 changes the setting, which writes the settings: the
# item's tick changes whether the write succeeds or not.
toggle_balloon() {
    submenu_shot balloon-before &&
        strip_menu menus_closed Down Down Right Down Return &&
        submenu_shot balloon-after &&
        ! same_png "$T/balloon-before.png" "$T/balloon-after.png"
}
# The loudest sample of a raw recording (signed 16-bit).
loudest() {
    od -An -v -t d2 -w2 "$1" | awk '{ a = $1 < 0 ? -$1 : $1; if (a > m) m = a } END { print m + 0 }'
}
record() { # record FILE: the null sink's monitor, until stop_recording
    parec -d t.monitor --raw --format=s16le --channels=1 --rate=22050 >"$1" 2>/dev/null &
    REC=$!
    PIDS+=("$REC")
}
# Whether the recording so far holds a sample louder than a quiet hiss.
heard() { [ "$(loudest "$1")" -gt 1000 ]; }
stop_recording() {
    kill "$REC" 2>/dev/null
    wait "$REC" 2>/dev/null
}
# A countdown falls due and its ring is stopped; the program then closes, and
# the settings it started with are still stored.
rings_closes_and_keeps_settings() {
    countdown
    falls_due
    stop_alarm
    closes
    check "$CASE: the settings are kept" settings_kept
}
# Runs case NAME (the function case_NAME, with - as _) in a fresh world,
# when FAULTS matches its name (all cases by default); the program's output
# follows a failed case.
run_case() { # run_case NAME
    local name=$1 failed=$FAILED start=$SECONDS
    [[ "$name" =~ ${FAULTS:-.} ]] || return 0
    # The cases on PipeWire are named so, and run on their own.
    if [ "$SOUND" = pipewire ]; then [[ "$name" == *-pipewire ]] || return 0; fi
    if [ "$SOUND" = pulseaudio ]; then [[ "$name" != *-pipewire ]] || return 0; fi
    new_world "$name"
    "case_${name//-/_}"
    echo "   ($((SECONDS - start)) s)"
    [ "$FAILED" = "$failed" ] || { echo "--- program output"; cat "$T/vmkt.log"; }
    : >"$T/vmkt.log"
}

# ==== without a notification area =============================================

# ---- no sound server at start; it comes up later -----------------------------------
# As when the session's sound server starts after the program, or not at all:
# the countdown falls due silently and the strip flashes; once the server
# answers, the next alarm is heard. On PulseAudio and on PipeWire.

no_sound_server() { # no_sound_server KIND
    local dir=$T/$CASE/sound
    export PULSE_SERVER=unix:$dir/pulse/native
    write_settings 4 0 0
    begin
    [ "$1" != pulseaudio ] || combos_shot defaults
    countdown
    falls_due
    stop_alarm
    if start_sound_server "$1" "$dir" t; then
        record "$T/$CASE/ring.raw"
        click_start
        at 300 300
        check "$CASE: the next countdown falls due and the strip flashes" flashes 8
        wait_for 5 heard "$T/$CASE/ring.raw"
        stop_recording
        check "$CASE: once the server is there the alarm is heard (loudest $(loudest "$T/$CASE/ring.raw"))" \
            heard "$T/$CASE/ring.raw"
        stop_alarm
    else
        fail "$CASE: $1 starts"
        tail -n 20 "$dir"/*.log
    fi
    closes
    check "$CASE: the settings are kept" settings_kept
    stop_sound_server
}
# The default mode and action: the lists show what a first start shows.
case_no_sound_server() { no_sound_server pulseaudio; }
case_no_sound_server_pipewire() { no_sound_server pipewire; }
run_case no-sound-server
run_case no-sound-server-pipewire

# ---- no notification area: the strip's menu reaches 退出软件 --------------------

case_no_tray() {
    write_settings 4 0 1
    begin
    combos_shot stored
    check "$CASE: the stored mode and action are shown" eval '! combos_as stored defaults'
    countdown
    falls_due
    # While it rings: 退出软件 (the last item), then 是 to the question.
    # The question: a new window other than the closing menu.
    asks() { QUESTION=$(new_windows | grep -vx "$MENU" | head -1); [ -n "$QUESTION" ]; }
    if strip_menu asks Up Return; then
        pass "$CASE: the strip's right-click menu reaches 退出软件, which asks"
        xdotool windowfocus --sync "$QUESTION" key y
        if wait_exit 10; then
            check "$CASE: 退出软件 ends the program with exit code 0 (found $RC)" [ "$RC" = 0 ]
        else
            fail "$CASE: 退出软件 ends the program"
        fi
    else
        fail "$CASE: the strip's right-click menu reaches 退出软件, which asks"
    fi
    check "$CASE: the settings are kept" settings_kept
}
run_case no-tray

# Starts the program on settings it cannot use: it shows the defaults, rings
# a countdown through, and then changes a setting, which writes the file.
defaults_ring_and_write() {
    begin
    combos_shot "$CASE"
    check "$CASE: starts with the defaults" combos_as "$CASE" defaults
    countdown
    falls_due
    stop_alarm
    check "$CASE: 气泡提醒 changes its tick" toggle_balloon
}

# ---- the settings folder cannot be made ---------------------------------------
# Root writes into any folder whatever its mode, so the settings path is put
# below a regular file: no folder can be made there, by anyone.

case_config_under_file() {
    echo "not a folder" >"$T/$CASE/blocker"
    export XDG_CONFIG_HOME=$T/$CASE/blocker/config
    defaults_ring_and_write
    check "$CASE: still running after a failed write" kill -0 "$VPID"
    closes
    check "$CASE: the file in the way is untouched" [ "$(cat "$T/$CASE/blocker")" = "not a folder" ]
}
run_case config-under-file

# ---- a read-only settings folder holding good settings -------------------------
# A read-only bind mount stops root too. It is made in a mount namespace of
# the program's own (unshare), so it goes when the program does; where mounts
# are not allowed the case is skipped, and fails under CI.

case_config_read_only() {
    write_settings 4 0 1
    local read_only="mount --bind '$XDG_CONFIG_HOME' '$XDG_CONFIG_HOME' &&
        mount -o remount,bind,ro '$XDG_CONFIG_HOME' '$XDG_CONFIG_HOME'"
    if unshare -m --propagation private sh -c "$read_only" 2>/dev/null; then
        begin unshare -m --propagation private sh -c "$read_only && exec '$VMKT'"
        combos_shot "$CASE"
        check "$CASE: the stored mode and action are read" combos_as "$CASE" stored
        countdown
        # The ring lasts the stored 4 s: its sound is looked for from the start
        # of the countdown, since the flashing takes screenshots that a loaded
        # machine can draw out past the ring's end.
        check "$CASE: the alarm sounds" wait_for 10 eval '[ "$(sink_inputs)" -ge 1 ]'
        falls_due
        # The stored ring length ends the sound while the strip flashes.
        check "$CASE: the stored ring length ends the sound" wait_for 8 eval '[ "$(sink_inputs)" = 0 ]'
        check "$CASE: the strip flashes on after the ring" flashes 2
        stop_alarm
        check "$CASE: 气泡提醒 changes its tick" toggle_balloon
        closes
        check "$CASE: the settings file is untouched" file_untouched
    elif [ -n "${CI:-}" ] && [ "$CI" != false ] && [ "$CI" != 0 ]; then
        # CI installs and allows everything the cases need: a skip there hides a fault.
        fail "$CASE: no read-only bind mount here, and under CI no case may be skipped"
    else
        echo "skipped: no read-only bind mount here"
    fi
}
run_case config-read-only

# ---- a corrupt settings file ------------------------------------------------------

case_config_corrupt() {
    mkdir -p "$(dirname "$INI")"
    head -c 4096 /dev/urandom >"$INI"
    defaults_ring_and_write
    good_file() { grep -q '^\[Software\]' "$INI" && grep -q '%U6C14%U7403%U63D0%U793A=1' "$INI"; }
    check "$CASE: the next write replaces the file with a good one" wait_for 5 good_file
    check "$CASE: the new file is text" eval '! grep -qaP "\x00" "$INI"'
    closes
}
run_case config-corrupt

# ---- the machine's autostart folder cannot be made: the user's own is used --------

case_autostart_blocked() {
    echo "not a folder" >"$T/$CASE/blocker"
    export XDG_CONFIG_DIRS=$T/$CASE/blocker/xdg
    begin
    submenu_shot autostart-before
    strip_menu menus_closed Down Down Right Return # 随系统启动
    submenu_shot autostart-chosen
    cp "$T/autostart-before.png" "$T/autostart-chosen.png" "$ART/" 2>/dev/null
    check "$CASE: 随系统启动 shows the tick" eval '! same_png "$T/autostart-before.png" "$T/autostart-chosen.png"'
    countdown
    falls_due
    stop_alarm
    closes
    check "$CASE: nothing was stored in the machine's folder" [ "$(cat "$T/$CASE/blocker")" = "not a folder" ]
    check "$CASE: the entry is the user's own" \
        [ "$(find "$T" -name vmkt.desktop)" = "$XDG_CONFIG_HOME/autostart/vmkt.desktop" ]
    begin
    submenu_shot autostart-again
    check "$CASE: the next start shows the tick" same_png "$T/autostart-chosen.png" "$T/autostart-again.png"
    closes
}
run_case autostart-blocked

# ==== with a notification area ===================================================

start_trayer

# ---- the sound server dies mid-ring and comes back -------------------------------
# Killed, and started again on the same socket; on PulseAudio and on PipeWire
# (the daemon, WirePlumber and the pulse server all killed, a new null sink
# made). The strip flashes on, and the next alarm is heard.

sound_server_restart() { # sound_server_restart KIND
    local dir=$T/$CASE/sound
    write_settings 4 0 0
    start_sound_server "$1" "$dir" t || { fail "$CASE: $1 starts"; tail -n 20 "$dir"/*.log; return; }
    begin
    set_fields 0 0 2
    record "$T/ring1.raw"
    click_start
    at 300 300
    falls_due
    wait_for 5 heard "$T/ring1.raw"
    stop_recording
    check "$CASE: the first ring is heard (loudest $(loudest "$T/ring1.raw"))" heard "$T/ring1.raw"
    stop_sound_server KILL
    check "$CASE: the strip flashes on after the server died" flashes 3
    start_sound_server "$1" "$dir" t || fail "$CASE: the server starts again"
    stop_alarm
    record "$T/ring2.raw"
    click_start
    at 300 300
    check "$CASE: the second countdown falls due and the strip flashes" flashes 8
    wait_for 5 heard "$T/ring2.raw"
    stop_recording
    check "$CASE: the second ring is heard (loudest $(loudest "$T/ring2.raw"))" heard "$T/ring2.raw"
    stop_alarm
    closes
    check "$CASE: the settings are kept" settings_kept
    stop_sound_server
}
case_sound_server_restart() { sound_server_restart pulseaudio; }
case_sound_server_restart_pipewire() { sound_server_restart pipewire; }
run_case sound-server-restart
run_case sound-server-restart-pipewire

# ---- no D-Bus: power off and suspend ---------------------------------------------

no_dbus() { # the action's index in the list
    write_settings 180 0 "$1"
    begin
    rings_closes_and_keeps_settings
}
case_no_dbus_power_off() { no_dbus 4; }
case_no_dbus_suspend() { no_dbus 5; }
run_case no-dbus-power-off
run_case no-dbus-suspend

# ---- a system bus that takes connections but never answers ---------------------
# A stopped dbus-daemon: connecting to it would wait for ever.

case_frozen_bus() {
    write_settings 180 0 4
    start_bus system frozen-bus.socket
    kill -STOP "$BUS_PID"
    begin
    rings_closes_and_keeps_settings
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$T/no-system-bus
    kill -CONT "$BUS_PID"
    kill "$BUS_PID"
}
run_case frozen-bus

# ---- a session bus that takes connections but never answers --------------------
# Qt's tray icon and accessibility connect to the session bus too, each for
# 25 s: the strip must still come within the usual time, and the clock runs
# on its own.

case_frozen_session_bus() {
    write_settings 180 0 1
    start_bus session frozen-session.socket
    kill -STOP "$BUS_PID"
    begin
    check "$CASE: it says it runs without the bus" \
        grep -qx 'vmkt: the session bus does not answer; running without it' "$T/vmkt.log"
    rings_closes_and_keeps_settings
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-session-bus
    kill -CONT "$BUS_PID"
    kill "$BUS_PID"
}
run_case frozen-session-bus

# ---- no DPMS: the display off ------------------------------------------------------

case_no_dpms() {
    check "$CASE: the display has no DPMS" eval '! xdpyinfo -queryExtensions | grep -q DPMS'
    write_settings 180 0 6
    begin
    label_shot() { import -display "$DISPLAY" -window root -crop "$LABEL" "$T/label-$1.png" 2>/dev/null; }
    label_is() { label_shot now && same_png "$T/label-$1.png" "$T/label-now.png"; }
    # The start button's caption: 开始, or 停止 while a countdown runs.
    BUTTON=30x16+$((X + 251))+3
    button_is() { capture "$T/button-now.png" root "$BUTTON" && same_png "$T/button-$1.png" "$T/button-now.png"; }
    at 300 300
    label_shot set
    capture "$T/button-idle.png" root "$BUTTON"
    countdown
    # 关屏 stops the flashing: the status shows the alarm in black and the
    # button reads 开始 again.
    check "$CASE: the countdown runs" wait_for 3 eval '! button_is idle'
    capture "$T/button-running.png" root "$BUTTON"
    check "$CASE: the alarm falls due and the button reads 开始 again" \
        wait_for 8 eval '! button_is running'
    capture "$T/label-due.png" root "$LABEL"
    check "$CASE: the status is shown" eval '! label_is set'
    check "$CASE: the status stays black" stays_black
    cp "$T/label-due.png" "$ART/$CASE-label.png"
    # The button answers: a second countdown runs and falls due as well.
    click_start
    at 300 300
    check "$CASE: the button starts the next countdown" wait_for 3 eval '! label_is due'
    check "$CASE: the next countdown falls due" wait_for 8 label_is due
    closes
    check "$CASE: the settings are kept" settings_kept
}
run_case no-dpms

echo "$PASSED passed, $FAILED failed, $AGAIN inputs given again"
[ "$FAILED" -eq 0 ]
