#!/usr/bin/env bash
# Configures and builds into the given directory (default: build), passing any
# further arguments to CMake. With ccache installed every compiler call goes
# through it (scripts/ccache.sh), so a build already made once, here or in
# another copy of the tree, takes seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
shift || true
# shellcheck source=ccache.sh
source "$root/scripts/ccache.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMKT_WERROR=ON \
  "${ccache_args[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
