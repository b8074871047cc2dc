# A private sound server of either kind a Linux desktop plays through, for the
# end-to-end tests and the benchmarks. Sourced, not run; the caller keeps a
# PIDS array, into which every process started here goes, and ends them.
#
#   start_sound_server KIND DIR SINK
#
# KIND is pulseaudio or pipewire. The server works in DIR (made with mode
# 0700), listens on DIR/pulse/native and has a null sink named SINK as its
# default sink; PULSE_SERVER is exported. Started again in the same DIR it
# takes the same socket. SOUND_SERVER_PIDS holds the server's own processes,
# its pulse server last. Gives 1 when the server does not answer; its logs
# are DIR/*.log.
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

_sound_server_wait() { # _sound_server_wait TENTHS COMMAND...
    local n=$1
    shift
    while ((n-- > 0)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

_sound_server_default() { pactl set-default-sink "$1" && [ "$(pactl get-default-sink)" = "$1" ]; }

start_sound_server() {
    local kind=$1 dir=$2 sink=$3
    mkdir -p "$dir/pulse" && chmod 700 "$dir"
    rm -f "$dir/pulse/native" "$dir/pulse/pid"
    SOUND_SERVER_PIDS=()
    export PULSE_SERVER=unix:$dir/pulse/native
    case $kind in
    pulseaudio)
        XDG_RUNTIME_DIR=$dir HOME=$dir pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
            --load="module-null-sink sink_name=$sink norewinds=1" \
            --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native" \
            >>"$dir/pulseaudio.log" 2>&1 &
        SOUND_SERVER_PIDS+=("$!")
        PIDS+=("$!")
        _sound_server_wait 100 pactl info
        ;;
    pipewire)
        local session=(env -u PIPEWIRE_RUNTIME_DIR -u PIPEWIRE_REMOTE XDG_RUNTIME_DIR="$dir"
            HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
            DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus")
        if ! [ -S "$dir/bus" ]; then
            dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" \
                >>"$dir/dbus.log" 2>&1 &
            PIDS+=("$!")
            _sound_server_wait 100 test -S "$dir/bus" || return 1
        fi
        rm -f "$dir/pipewire-0" "$dir/pipewire-0.lock"
        "${session[@]}" pipewire >>"$dir/pipewire.log" 2>&1 &
        SOUND_SERVER_PIDS+=("$!")
        PIDS+=("$!")
        _sound_server_wait 100 test -S "$dir/pipewire-0" || return 1
        "${session[@]}" wireplumber >>"$dir/wireplumber.log" 2>&1 &
        SOUND_SERVER_PIDS+=("$!")
        PIDS+=("$!")
        "${session[@]}" pipewire-pulse >>"$dir/pipewire-pulse.log" 2>&1 &
        SOUND_SERVER_PIDS+=("$!")
        PIDS+=("$!")
        _sound_server_wait 100 pactl info || return 1
        pactl load-module module-null-sink sink_name="$sink" >/dev/null || return 1
        # WirePlumber keeps the default sink; it takes a moment to come up.
        _sound_server_wait 100 _sound_server_default "$sink"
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
