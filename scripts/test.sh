#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir=${BUILD_DIR:-"$root/build"}
"$root/scripts/build.sh" "$dir" "$@"

# The Windows program is cross-built in the background while the Linux tests
# run, which leave most of the processor idle as they wait on the desktop.
win=
if [ "${VMKT_SKIP_WINDOWS:-}" != 1 ]; then
  mkdir -p "${dir}-win"
  VMKT_BUILD_ONLY=1 bash "$root/scripts/low-priority.sh" 10 "$root/scripts/test-windows.sh" "${dir}-win" \
    >"${dir}-win/background-build.log" 2>&1 &
  win=$!
  trap '[ -n "$win" ] && kill -- -"$win" 2>/dev/null; true' EXIT
fi

cd "$dir"
# The sound tests record a real server in real time: two at a time at most.
ctest --output-on-failure -j 2

# The Windows program and the core once more, cross-built and run under Wine.
if [ -n "$win" ]; then
  if ! wait "$win"; then
    win=
    echo "test: the Windows build failed:"
    cat "${dir}-win/background-build.log"
    exit 1
  fi
  win=
  "$root/scripts/test-windows.sh" "${dir}-win"
fi
