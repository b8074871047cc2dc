#!/usr/bin/env bash
# Runs the WindowsDisplay tests, which create windows, on a virtual display of
# their own, once no Wine desktop without a display is left in the prefix
# (windows created meanwhile would go to that desktop and fail).
#
#   display_tests.sh TEST_EXE
set -euo pipefail
source "$(dirname "$0")/lib.sh"
tmp=$(mktemp -d)
XVFB=
cleanup() {
  if [ -n "$XVFB" ]; then kill "$XVFB" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
start_display "$tmp" || exit 1
wait_for 300 desktop_gone || { echo "a Wine desktop of another display stays"; exit 1; }
"$(dirname "$0")/run_under_wine.sh" "${WINE:-wine}" "$1" --gtest_filter='WindowsDisplay.*'
