#!/usr/bin/env bash
# Runs the WindowsDisplay tests, which create windows, on a virtual display of
# their own, once no Wine desktop without a display is left in the prefix
# (windows created meanwhile would go to that desktop and fail).
#
# GoogleTest counts a skipped test as passed; this gives exit code 77 when any
# test was skipped and none failed, which ctest shows as a skip (under CI=true
# a skip is a failure already, in the test itself).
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
code=0
"$(dirname "$0")/run_under_wine.sh" "${WINE:-wine}" "$1" --gtest_filter='WindowsDisplay.*' |
  tee "$tmp/out" || code=$?
[ "$code" -eq 0 ] || exit "$code"
if grep -q '^\[  SKIPPED \]' "$tmp/out"; then exit 77; fi
