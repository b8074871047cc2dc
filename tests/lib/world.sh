# shellcheck shell=bash
# The test world: the pieces a test or a benchmark runs the real programs in,
# each started, waited for and ended in one place. Sourced, not run; sourcing
# starts nothing.
#
#   world_begin NAME        a temporary directory T (vmkt-NAME.XXXXXX) and the
#                           list PIDS, ended and removed at exit (world_end)
#   world_wait TENTHS CMD…  runs CMD every 0.1 s until it succeeds or the
#                           tenths run out (its output is the caller's)
#   world_bus KIND [NAME]   a private D-Bus bus (KIND session or system)
#   world_xvfb [SCREEN]     Xvfb on a display number it picks itself
#   world_trayer            a notification area (tray host) on that display
#   start_sound_server KIND DIR SINK / stop_sound_server [SIGNAL]
#                           PulseAudio or PipeWire with a null sink
#   world_wine_prefix [DIR] a booted Wine prefix, ended with the world
#   debian_root, debian_vm_boot…  the Debian 13 root and the virtual machine
#                           that sleeps (tests/lib/world_debian.sh)
#
# Each waits for a real sign that its piece is ready, never a fixed time, and
# gives 1 when the piece does not come up, after printing "PIECE did not
# start:" and the piece's own error output. Every process started goes into
# PIDS (the caller may keep its own PIDS array; it is used as it is).
# WORLD_DBUS_DAEMON, WORLD_XVFB, WORLD_TRAYER, WORLD_PULSEAUDIO and WORLD_WINE
# name another program for a piece (the self test points them at programs
# that fail).

# ---- the world itself ---------------------------------------------------------

world_wait() {
    local tenths=$1
    shift
    while ((tenths-- > 0)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# world_failed PIECE LOG [WHY]: says that the piece did not come up, in its
# own words (the end of its log).
world_failed() {
    echo "$1 did not start${3:+ ($3)}:"
    if [ -s "$2" ]; then
        tail -n 40 "$2" | sed 's/^/    /'
    else
        echo "    (it wrote nothing)"
    fi
    return 1
}

# world_alive PID: the process has neither ended nor become a zombie.
world_alive() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

world_begin() {
    T=$(mktemp -d -t "vmkt-${1:-world}.XXXXXX")
    declare -p PIDS >/dev/null 2>&1 || PIDS=()
    trap world_end EXIT
    trap 'exit 1' TERM INT
}

# Ends every process in PIDS (a stopped one is let go on, so that it ends),
# the Wine prefix's server, and removes T.
world_end() {
    local pid
    set +e
    if [ -n "${WORLD_WINEPREFIX:-}" ]; then
        WINEPREFIX=$WORLD_WINEPREFIX wineserver -k >/dev/null 2>&1
        WINEPREFIX=$WORLD_WINEPREFIX wineserver -w >/dev/null 2>&1
    fi
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null && kill -CONT "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do
        wait "$pid" 2>/dev/null
        # One that is not a child of this shell (a forked daemon): until gone.
        world_wait 50 eval '! world_alive '"$pid"
    done
    if [ -n "${T:-}" ] && [ -d "$T" ]; then
        # A directory that a test made unwritable is made writable again first.
        chmod -R u+w "$T" 2>/dev/null
        rm -rf "$T"
    fi
}

# ---- a private D-Bus bus ---------------------------------------------------------

# world_bus_at SOCKET LOG [PREFIX…]: a dbus-daemon listening on SOCKET, ready
# once it has written both its address and its process id to the pipe; sets
# BUS_ADDRESS and BUS_PID and puts the daemon into PIDS. Exports nothing.
# PREFIX runs the daemon (setpriv … to run it as another user).
world_bus_at() {
    local socket=$1 log=$2 fd line
    shift 2
    BUS_ADDRESS='' BUS_PID=''
    : >"$log"
    exec {fd}< <(exec "$@" "${WORLD_DBUS_DAEMON:-dbus-daemon}" --session --nofork --nopidfile \
        --address="unix:path=$socket" --print-address=1 --print-pid=1 2>>"$log")
    local daemon=$!
    PIDS+=("$daemon")
    while [ -z "$BUS_ADDRESS" ] || [ -z "$BUS_PID" ]; do
        if ! read -r -t 20 -u "$fd" line; then
            exec {fd}<&-
            world_failed dbus-daemon "$log" "no address and process id on its pipe"
            return 1
        fi
        case $line in
        *=*) BUS_ADDRESS=${line%%,guid=*} ;;
        [0-9]*) BUS_PID=$line ;;
        esac
    done
    exec {fd}<&-
    [ "$BUS_PID" = "$daemon" ] || PIDS+=("$BUS_PID")
}

# world_bus KIND [NAME]: a private bus in T (socket T/NAME, default
# KIND-bus) as the session or the system bus: exports
# DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS, and sets BUS_ADDRESS
# and BUS_PID.
world_bus() {
    local kind=$1 name=${2:-$1-bus}
    case $kind in
    session | system) ;;
    *)
        echo "world_bus: a session or a system bus, not $kind"
        return 1
        ;;
    esac
    rm -f "$T/$name"
    world_bus_at "$T/$name" "$T/$name.log" || return 1
    if [ "$kind" = session ]; then
        export DBUS_SESSION_BUS_ADDRESS=$BUS_ADDRESS
    else
        export DBUS_SYSTEM_BUS_ADDRESS=$BUS_ADDRESS
    fi
}

# ---- X ----------------------------------------------------------------------------

# world_xvfb [SCREEN]: Xvfb (screen default 1024x768x24) on a display number
# it picks itself: it writes the number to the pipe (-displayfd) once it
# accepts connections, and the display then answers xdpyinfo (where
# installed). Exports DISPLAY; sets XVFB_PID; T/display holds the number.
world_xvfb() {
    local screen=${1:-1024x768x24} fd number log=$T/xvfb.log
    : >"$log"
    exec {fd}< <(exec "${WORLD_XVFB:-Xvfb}" -displayfd 3 -screen 0 "$screen" -nolisten tcp \
        -noreset 3>&1 >>"$log" 2>&1)
    XVFB_PID=$!
    PIDS+=("$XVFB_PID")
    if ! read -r -t 30 -u "$fd" number || ! [[ $number =~ ^[0-9]+$ ]]; then
        exec {fd}<&-
        world_failed Xvfb "$log" "no display number on its pipe"
        return 1
    fi
    exec {fd}<&-
    echo "$number" >"$T/display"
    export DISPLAY=:$number
    if command -v xdpyinfo >/dev/null && ! world_ready "$XVFB_PID" 100 xdpyinfo; then
        world_failed Xvfb "$log" "display $DISPLAY does not answer"
        return 1
    fi
}

# A notification area on DISPLAY, as trayer draws it, ready once its panel
# window is there. TRAYER_PID is its process id.
world_tray_host() { xwininfo -root -tree 2>/dev/null | grep -q '"panel": ("panel" "trayer")'; }
world_trayer() {
    local log=$T/trayer.log
    "${WORLD_TRAYER:-trayer}" --edge bottom --align right --widthtype request --height 32 \
        --SetDockType true >>"$log" 2>&1 &
    TRAYER_PID=$!
    PIDS+=("$TRAYER_PID")
    world_server_ready "$TRAYER_PID" "$log" trayer world_tray_host
}

# ---- a sound server -----------------------------------------------------------------
#
#   start_sound_server KIND DIR SINK
#
# KIND is pulseaudio or pipewire. The server works in DIR (made with mode
# 0700), listens on DIR/pulse/native and has a null sink named SINK as its
# default sink; PULSE_SERVER is exported. Started again in the same DIR it
# takes the same socket. SOUND_SERVER_PIDS holds the server's own processes,
# its pulse server last. Ready once `pactl info` answers (and, on PipeWire,
# the sink is the default); its logs are DIR/*.log.
#
# PipeWire runs as a desktop session runs it: the daemon, WirePlumber (which
# links each new stream to the default sink, and wants a session bus: one of
# its own in DIR/bus, which outlives a stop) and the pulse server,
# pipewire-pulse. Only the server's processes see DIR as their runtime folder
# and home.
#
#   stop_sound_server [SIGNAL]
#
# Sends the signal (default KILL) to the server's processes, pulse server
# first, and waits until they are gone. Both work under `set -e`.

SOUND_SERVER_PIDS=()

_sound_server_default() { pactl set-default-sink "$1" && [ "$(pactl get-default-sink)" = "$1" ]; }

# world_ready PID TENTHS COMMAND…: runs COMMAND every 0.1 s until it
# succeeds (0), the process PID has ended or the tenths run out (1).
world_ready() {
    local pid=$1 tenths=$2
    shift 2
    while ((tenths-- > 0)); do
        world_alive "$pid" || return 1
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# world_server_ready PID LOG NAME COMMAND…: waits for COMMAND while the
# process lives; says why not with its log.
world_server_ready() {
    local pid=$1 log=$2 name=$3
    shift 3
    world_ready "$pid" 100 "$@" && return 0
    world_failed "$name" "$log"
}

start_sound_server() {
    local kind=$1 dir=$2 sink=$3
    mkdir -p "$dir/pulse" && chmod 700 "$dir"
    rm -f "$dir/pulse/native" "$dir/pulse/pid"
    SOUND_SERVER_PIDS=()
    export PULSE_SERVER=unix:$dir/pulse/native
    case $kind in
    pulseaudio)
        XDG_RUNTIME_DIR=$dir HOME=$dir "${WORLD_PULSEAUDIO:-pulseaudio}" -n --daemonize=no \
            --exit-idle-time=-1 --disable-shm=yes \
            --load="module-null-sink sink_name=$sink norewinds=1" \
            --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native" \
            >>"$dir/pulseaudio.log" 2>&1 &
        SOUND_SERVER_PIDS+=("$!")
        PIDS+=("$!")
        world_server_ready "$!" "$dir/pulseaudio.log" PulseAudio pactl info
        ;;
    pipewire)
        local session=(env -u PIPEWIRE_RUNTIME_DIR -u PIPEWIRE_REMOTE XDG_RUNTIME_DIR="$dir"
            HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
            DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus")
        if ! [ -S "$dir/bus" ]; then
            world_bus_at "$dir/bus" "$dir/dbus.log" || return 1
        fi
        rm -f "$dir/pipewire-0" "$dir/pipewire-0.lock"
        "${session[@]}" pipewire >>"$dir/pipewire.log" 2>&1 &
        SOUND_SERVER_PIDS+=("$!")
        PIDS+=("$!")
        world_server_ready "$!" "$dir/pipewire.log" PipeWire test -S "$dir/pipewire-0" || return 1
        "${session[@]}" wireplumber >>"$dir/wireplumber.log" 2>&1 &
        SOUND_SERVER_PIDS+=("$!")
        PIDS+=("$!")
        "${session[@]}" pipewire-pulse >>"$dir/pipewire-pulse.log" 2>&1 &
        SOUND_SERVER_PIDS+=("$!")
        PIDS+=("$!")
        world_server_ready "$!" "$dir/pipewire-pulse.log" pipewire-pulse pactl info || return 1
        pactl load-module module-null-sink sink_name="$sink" >/dev/null ||
            { world_failed pipewire-pulse "$dir/pipewire-pulse.log" "no null sink"; return 1; }
        # WirePlumber keeps the default sink; it takes a moment to come up.
        world_wait 100 _sound_server_default "$sink" >/dev/null 2>&1 ||
            world_failed WirePlumber "$dir/wireplumber.log" "the null sink never became the default"
        ;;
    *)
        echo "unknown sound server: $kind" >&2
        return 1
        ;;
    esac
}

stop_sound_server() {
    local signal=${1:-KILL} i pid
    for ((i = ${#SOUND_SERVER_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${SOUND_SERVER_PIDS[i]}
        # A stopped one ends only once it goes on.
        if kill -"$signal" "$pid" 2>/dev/null; then kill -CONT "$pid" 2>/dev/null || true; fi
    done
    for pid in "${SOUND_SERVER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    SOUND_SERVER_PIDS=()
}

# ---- a Wine prefix -------------------------------------------------------------------

# A Wine desktop process of the prefix: the boot leaves one without a display
# for a few seconds, and a program started meanwhile would put its windows
# there.
world_wine_desktop_gone() {
    local p
    for p in $(pgrep -f 'explorer\.exe' 2>/dev/null); do
        if tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            return 1
        fi
    done
    return 0
}

# world_wine_prefix [DIR]: a 64-bit Wine prefix in DIR (default T/wine),
# booted (wineserver -p, wineboot -u: without that warm-up each program waits
# for a boot of its own) and with its boot's desktop process gone; exports
# WINEPREFIX, WINEARCH, WINEDEBUG and WINEDLLOVERRIDES. world_end ends its
# server.
world_wine_prefix() {
    local log
    export WINEPREFIX=${1:-$T/wine} WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    log=$(dirname "$WINEPREFIX")/wineboot.log
    WORLD_WINEPREFIX=$WINEPREFIX
    wineserver -p >/dev/null 2>&1 </dev/null || true
    if ! "${WORLD_WINE:-wine}" wineboot -u >"$log" 2>&1 </dev/null; then
        wineserver -k >/dev/null 2>&1
        world_failed "the Wine prefix" "$log"
        return 1
    fi
    world_wait 300 world_wine_desktop_gone || true
}

# ---- the Debian 13 root and the virtual machine that sleeps ---------------------------

# debian_root, debian_chroot, debian_vm_*: tests/lib/world_debian.sh.
# shellcheck source=tests/lib/world_debian.sh
. "$(dirname "${BASH_SOURCE[0]}")/world_debian.sh"
