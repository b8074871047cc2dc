#!/usr/bin/env bash
# Takes the picture of the strip that README.md shows: the real Qt program on
# a virtual display of the test world, at a scale factor of 2, its strip
# alone.
#
#   tools/strip_picture.sh [PROGRAM] [PNG]   (default build/vmkt, docs/strip.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vmkt=${1:-"$root/build/vmkt"}
png=${2:-"$root/docs/strip.png"}
# shellcheck source=../tests/lib/world.sh
source "$root/tests/lib/world.sh"
PIDS=()
world_begin picture
export XDG_CONFIG_HOME=$T/config XDG_CONFIG_DIRS=$T/xdg XDG_RUNTIME_DIR=$T/run HOME=$T/home
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS" "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$T/no-bus
export PULSE_SERVER=unix:$T/no-sound-server LANG=zh_CN.UTF-8
unset WAYLAND_DISPLAY QT_QPA_PLATFORM SESSION_MANAGER LC_ALL
world_xvfb 1600x900x24
QT_SCALE_FACTOR=2 "$vmkt" >"$T/vmkt.log" 2>&1 &
PIDS+=("$!")
strip=
found() { strip=$(xdotool search --onlyvisible --name '^Vemko' 2>/dev/null | head -1) && [ -n "$strip" ]; }
world_wait 100 found || { echo "no strip:"; cat "$T/vmkt.log"; exit 1; }
# Taken once two pictures in a row are the same: the strip has been drawn.
import -window "$strip" "$T/a.png"
same() {
    import -window "$strip" "$T/b.png"
    [ "$(compare -metric AE "$T/a.png" "$T/b.png" null: 2>&1)" = 0 ] || { mv "$T/b.png" "$T/a.png"; return 1; }
}
world_wait 50 same || true
cp "$T/a.png" "$png"
echo "$png: $(identify -format '%wx%h' "$png")"
