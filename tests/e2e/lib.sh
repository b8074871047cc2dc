# Shared by the scripts that drive the real desktop program: a temporary world
# (directories, Xvfb, trayer, a private PulseAudio server with a null sink, a
# private bus, all from tests/lib/world.sh),
# pointer and key helpers on top of xdotool, and reading the strip's pixels.
# Sourced, not run. Everything started is recorded in PIDS and ended again by
# process id when the script exits.

# Fails unless every named tool is on PATH.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null ||
            { echo "missing $tool (packages: xvfb trayer xdotool x11-utils imagemagick pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber)"; exit 1; }
    done
}

# The test world (tests/lib/world.sh): a temporary directory T, removed at
# exit with every process in PIDS ended.
# shellcheck source=../lib/world.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/world.sh"
PIDS=()
world_begin e2e
cleanup() { world_end; }

FAILED=0
PASSED=0
pass() { echo "ok: $*"; PASSED=$((PASSED + 1)); }
fail() { echo "FAILED: $*"; FAILED=$((FAILED + 1)); }
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
# Polls a command every 0.1 s until it succeeds or the seconds run out.
wait_for() {
    local tenths=$(($1 * 10))
    shift
    world_wait "$tenths" "$@"
}

# Settings, autostart and runtime files in T; no bus, so the tray icon takes
# the X11 notification area and nothing reaches the machine's power
# management.
use_temporary_world() {
    export XDG_CONFIG_HOME=$T/config XDG_CONFIG_DIRS=$T/xdg XDG_RUNTIME_DIR=$T/run HOME=$T/home
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS" "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-session-bus
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$T/no-system-bus
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM SESSION_MANAGER
    # The program writes a line here for each input of the kinds traced (see below).
    export VMKT_INPUT_TRACE=$T/input.trace
}

# Xvfb on a display number it chooses itself, answering; exports DISPLAY.
# Ends the script, with Xvfb's own words, when it does not start.
start_xvfb() { world_xvfb || exit 1; }

# A private PulseAudio server with the null sink "t", listening on
# T/pulse/native; exports PULSE_SERVER. Started again, it takes the same
# socket. PULSE_PID is the server's process id. Gives 1, with the server's own
# words, when the server does not answer.
start_pulse() {
    start_sound_server pulseaudio "$T" t || return 1
    PULSE_PID=${SOUND_SERVER_PIDS[0]}
}
# Ends the server started last and waits until it is gone.
kill_pulse() {
    kill -KILL "$PULSE_PID" 2>/dev/null
    wait "$PULSE_PID" 2>/dev/null
}
# start_sound_server KIND DIR SINK and stop_sound_server: PulseAudio or
# PipeWire in a folder of its own (tests/lib/world.sh).
# How many streams play into the server now.
sink_inputs() { pactl list short sink-inputs 2>/dev/null | wc -l; }

# A notification area (trayer), ready once its panel is there; ends the
# script, with trayer's own words, when it does not come.
start_trayer() { world_trayer || exit 1; }
# A private bus as the session or system bus (KIND), exported; ends the
# script, with the daemon's own words, when it does not start. BUS_PID is
# the daemon's process id.
start_bus() { world_bus "$@" || exit 1; }
# Whether a name has an owner on the session bus.
bus_name_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
# Ends the given processes (started by this script) and waits for them.
end_pids() {
    local pid
    for pid in "$@"; do kill "$pid" 2>/dev/null && kill -CONT "$pid" 2>/dev/null; done
    for pid in "$@"; do wait "$pid" 2>/dev/null; done
}
# Whether a window manager runs on the display (EWMH's check window).
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# The window manager named (openbox, xfwm4), started on the display;
# WM_PID is its process id. Gives 1 when it does not come up.
start_wm() {
    case $1 in
    openbox) openbox --sm-disable >"$T/wm.log" 2>&1 & ;;
    xfwm4) xfwm4 --compositor=off --sm-client-disable >"$T/wm.log" 2>&1 & ;;
    *) echo "unknown window manager $1"; return 1 ;;
    esac
    WM_PID=$!
    PIDS+=("$WM_PID")
    wait_for 15 wm_running
}
# dunst, the notification server, on the session bus; DUNST_PID is its
# process id. Gives 1 when it does not own the name.
start_dunst() {
    dunst >"$T/dunst.log" 2>&1 &
    DUNST_PID=$!
    PIDS+=("$DUNST_PID")
    wait_for 10 bus_name_owned org.freedesktop.Notifications
}

shot() { # shot NAME [GEOMETRY]: a screenshot into ART, the whole screen or a part
    [ -n "${ART:-}" ] || return 0
    import -display "$DISPLAY" -window root ${2:+-crop "$2"} "$ART/$1.png" 2>/dev/null
}
same_png() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
# capture FILE WINDOW [GEOMETRY]: a picture of a window (root: the screen) or
# a part of it, taken once it has stopped changing: two pictures 0.1 s apart
# are the same (or the last one after about 4 s).
capture() {
    local file=$1 window=$2 geometry=${3:-} i
    import -display "$DISPLAY" -window "$window" ${geometry:+-crop "$geometry"} "$file" 2>/dev/null
    for i in $(seq 20); do
        sleep 0.1
        import -display "$DISPLAY" -window "$window" ${geometry:+-crop "$geometry"} \
            "$T/capture.png" 2>/dev/null
        same_png "$file" "$T/capture.png" && return 0
        mv "$T/capture.png" "$file"
    done
}
# steady_shot NAME [GEOMETRY]: as shot, once the picture has stopped changing.
steady_shot() {
    [ -n "${ART:-}" ] || return 0
    capture "$ART/$1.png" root "${2:-}"
}
# Without an id xwininfo would wait for a window to be picked by a click,
# holding the pointer (and every click of the test) until then.
mapped() { [ -n "$1" ] && xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
gone() { ! mapped "$1"; } # unmapped or destroyed
# Moves the pointer and waits until it is there (xdotool's own --sync waits
# for a motion that never comes when the pointer is there already).
at() {
    xdotool mousemove "$1" "$2"
    local here="x:$1 y:$2 "
    wait_for 6 eval '[[ "$(xdotool getmouselocation)" == "$here"* ]]'
}
windows() { xdotool search --onlyvisible --class vmkt 2>/dev/null | sort; }
# The first visible window of the program that is not in the given list.
new_window() { comm -13 <(printf '%s\n' $1 | sort) <(windows) | head -1; }
# How many pixels of a part of the screen are clearly red (text in red is
# blended with the grey face at its edges).
red_pixels() {
    import -display "$DISPLAY" -window root -crop "$1" -depth 8 txt:- 2>/dev/null |
        sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p' |
        awk '$1 - $2 > 60 && $1 - $3 > 60 { n++ } END { print n + 0 }'
}

# ---- the strip --------------------------------------------------------------

X=551 # the strip's left edge on a 1024-pixel screen
TOP=0 # its top edge (below a panel at the top of the screen, more)
STRIP=
find_strip() { STRIP=$(xdotool search --onlyvisible --name '^Vemko' 2>/dev/null | head -1); [ -n "$STRIP" ]; }
# The status label, which flashes between black and red once an alarm is due.
LABEL=126x18+$((X + 53))+2
label_area() { echo "126x18+$((X + 53))+$((TOP + 2))"; }
flashing() { [ "$(red_pixels "$(label_area)")" -gt 10 ]; }
black() { [ "$(red_pixels "$(label_area)")" -eq 0 ]; }
# Red in some sample and black in a later one, then red again.
flashes() { wait_for "${1:-8}" flashing && wait_for 6 black && wait_for 6 flashing; }
# Red in no sample over about a second: the 250 ms flashing would show it.
stays_black() {
    local i
    for i in 1 2 3 4 5 6 7 8; do
        black || return 1
        sleep 0.12
    done
}
field() { # field X TEXT: replaces the text of the field at X in the strip
    at $((X + $1)) $((TOP + 11)) && xdotool click 1
    xdotool key ctrl+a
    xdotool type --delay 40 "$2"
}
# Sets hour, minute and second of the strip's fields.
set_fields() {
    field 72 "$1"
    field 108 "$2"
    field 144 "$3"
}
click_start() { at $((X + 266)) $((TOP + 11)) && xdotool click 1; }
click_close() { at $((X + 319)) $((TOP + 12)) && xdotool click 1; }
# Starts the program (arguments: the program and its own), waits for the
# strip; VPID is its process id. Gives 1 when no strip appears.
start_vmkt() {
    "$@" >>"$T/vmkt.log" 2>&1 &
    VPID=$!
    PIDS+=("$VPID")
    wait_for "${STRIP_WAIT:-10}" find_strip && wait_for "${STRIP_WAIT:-10}" strip_drawn
}
# The strip shows more than one colour: it has been drawn, not only mapped (a
# slow first paint, under the sanitizers on a busy machine, would leave a
# picture taken now blank).
strip_drawn() {
    local colours
    colours=$(import -display "$DISPLAY" -window "$STRIP" png:- 2>/dev/null |
        identify -format '%k' - 2>/dev/null)
    [ "${colours:-0}" -gt 1 ]
}
exited() { ! kill -0 "$VPID" 2>/dev/null; }
# Waits for the program to end; its exit code in RC, or 1 when it still runs.
wait_exit() {
    wait_for "${1:-5}" exited || return 1
    wait "$VPID"
    RC=$?
}
# A box or menu of the program that was not open before: set `before` with
# $(windows) first.
QUESTION=
find_question() { QUESTION=$(new_window "$before"); [ -n "$QUESTION" ]; }

# ---- inputs that reach the program ---------------------------------------------

# With VMKT_INPUT_TRACE set the program (ui/qt/input_trace.cpp) appends a
# line to that file for each input of three kinds, and of no other: "tray
# DoubleClick", "tray Context", "tray Trigger" (the tray icon's activations),
# "strip right release" (the right button let go over the strip) and "menu key
# Up" (a key that reached the open menu). give_until and menu_until give such
# an input again only when the trace shows that the one before never reached
# the program, and report each time with what the program received instead; a
# program that received it and did nothing fails at once.
TRACE_MARK=0
trace_mark() { TRACE_MARK=$(cat "$VMKT_INPUT_TRACE" 2>/dev/null | wc -l); }
traced() { tail -n +$((TRACE_MARK + 1)) "$VMKT_INPUT_TRACE" 2>/dev/null; }
# How many lines since the mark match the pattern (grep, whole line).
received() { traced | grep -cx "$1"; }
received_list() {
    local list
    list=$(traced | paste -sd, - | sed 's/,/, /g')
    echo "${list:-nothing}"
}
AGAIN=0
given_again() { # given_again WHAT: reports an input given again
    AGAIN=$((AGAIN + 1))
    echo "given again: $*"
}

# give_until GIVE RECEIVED DONE...: gives an input with the command GIVE and
# waits for the command DONE. When DONE does not come and the trace holds no
# line RECEIVED since the input, it never reached the program: it is given
# again, three times in all. Gives 1 when the program received the input and
# DONE still did not come, or after the third input.
give_until() {
    local give=$1 want=$2 try
    shift 2
    for try in 1 2 3; do
        trace_mark
        $give || return 1
        wait_for 10 "$@" && return 0
        if (($(received "$want") > 0)); then
            echo "the program received $(received_list), and that did not do it"
            return 1
        fi
        given_again "$give: \"$want\" never reached the program (it received $(received_list))"
    done
    return 1
}

# The program's windows that were not there before (set `before` first).
new_windows() { comm -13 <(printf '%s\n' $before | sort) <(windows); }
# Presses Escape until every window opened since `before` is closed again.
close_new_windows() {
    local n _
    for _ in 1 2 3 4 5; do
        n=$(new_windows | wc -l)
        ((n == 0)) && return 0
        xdotool key Escape
        wait_for 3 eval '(($(new_windows | wc -l) < n))'
    done
    return 1
}

# menu_until DONE OPEN OPENED KEYS...: opens a popup menu with the command
# OPEN (a right click, which the trace shows as the line OPENED), presses the
# KEYS in it and waits for the command DONE. The menu is opened again, three
# times in all, only when the trace shows that the right click or one of the
# keys never reached the program; a menu that does not open on a right click
# the program received, or keys that reached the menu and did not do it,
# give 1 at once. MENU is the menu, MENU_TRIES how often it was opened.
MENU_TRIES=0
MENU=
find_menu() { MENU=$(new_window "$before"); [ -n "$MENU" ]; }
KEYS_SENT=0
keys_taken() { (($(received 'menu key .*') >= KEYS_SENT)); }
menu_until() {
    local done=$1 open=$2 opened=$3 try
    shift 3
    for try in 1 2 3; do
        MENU_TRIES=$try
        before=$(windows)
        trace_mark
        $open || return 1
        MENU=
        if ! wait_for 10 find_menu; then
            if (($(received "$opened") > 0)); then
                echo "the program received the right click ($(received_list)) and opened no menu"
                return 1
            fi
            given_again "the right click: it never reached the program (it received $(received_list))"
            continue
        fi
        KEYS_SENT=$#
        (($# == 0)) || xdotool key --delay 100 "$@"
        if wait_for 5 keys_taken; then
            wait_for 10 "$done" && return 0
            echo "the menu received $(received_list), and that did not do it"
            close_new_windows
            return 1
        fi
        given_again "the menu: $(received 'menu key .*') of the keys $* reached it" \
            "(the program received $(received_list))"
        close_new_windows
    done
    return 1
}
