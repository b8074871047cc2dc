#!/usr/bin/env bash
# Cross-builds the Windows program and its tests with MinGW-w64 and runs every
# test under Wine: the core suite, every scenario, the Windows services and
# the program itself on a virtual display. Uses a temporary Wine prefix and a
# sound server of the test world, removed at the end.
#
#   scripts/test-windows.sh [BUILD_DIR]     (default: build-win)
#   VMKT_BUILD_ONLY=1 scripts/test-windows.sh [BUILD_DIR]   only builds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build-win"}
jobs=${JOBS:-2}

# shellcheck source=ccache.sh
source "$root/scripts/ccache.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMKT_WERROR=ON "${ccache_args[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
[ "${VMKT_BUILD_ONLY:-}" = 1 ] && exit 0

# The test world (tests/lib/world.sh), ended and removed at exit.
# shellcheck source=../tests/lib/world.sh
source "$root/tests/lib/world.sh"
PIDS=()
world_begin windows

# With a sound server the players write to a real (silent) output device;
# without one they find no device and stay silent.
if command -v pulseaudio >/dev/null && command -v pactl >/dev/null; then
  start_sound_server pulseaudio "$T/sound" vmkt
fi

# A booted prefix: without the boot every test would wait for one of its own.
world_wine_prefix "$T/wine"

cd "$dir"
ctest --output-on-failure -j "$jobs"
