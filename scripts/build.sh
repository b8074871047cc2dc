#!/usr/bin/env bash
# Configures and builds into the given directory (default: build), passing any
# further arguments to CMake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
shift || true
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMKT_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
