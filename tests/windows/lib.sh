# Shared by the scripts that run the Windows program under Wine on a virtual
# display. Sourced, not run.

# The test world: the display and the waits come from tests/lib/world.sh.
# shellcheck source=../lib/world.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/world.sh"

# wait_for TENTHS COMMAND...: retries the command every 0.1 s until it
# succeeds or the tenths run out.
wait_for() {
  local tries=$1
  shift
  world_wait "$tries" quietly "$@"
}
quietly() { "$@" >/dev/null 2>&1; }

# geometry ID: "X Y WIDTH HEIGHT" of a window.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

# Wine keeps a desktop process for a few seconds after its last program has
# ended. One left by a program without a display, or on another display,
# would take the next program's windows: this succeeds once the prefix has
# none.
desktop_gone() { world_wine_desktop_gone; }

# start_display DIR: a display of our own, answering, its log and number in
# DIR; exports DISPLAY, sets XVFB to its process id. Gives 1 (with Xvfb's
# own words) when it does not start.
start_display() {
  local T=$1
  world_xvfb || return 1
  XVFB=$XVFB_PID
}

# Wine now and then does not start a program at all; wine_trace.sh beside
# this file tells that apart from the program's own end. The launcher there
# starts a program that way again (see there); LAUNCHER runs a program to its
# end through it.
source "$(dirname "${BASH_SOURCE[0]}")/wine_trace.sh"
LAUNCHER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/run_under_wine.sh"

# start_in_background LOG TENTHS CHECK... -- COMMAND...: starts the command in
# the background with its output and Wine's trace of the modules it loads
# into LOG, sets STARTED to its process id and waits up to TENTHS tenths of a
# second for the CHECK command to succeed. When the process has ended
# non-zero before CHECK held and without a trace of loading its program, Wine
# did not start it: it is started again, at most twice, and this says so. A
# program that started and ended is never started again: this says with
# which code it ended. Gives 1 when CHECK never held.
start_in_background() {
  local log=$1 tenths=$2 check=() attempt code i program
  shift 2
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    check+=("$1")
    shift
  done
  shift
  program=$(wine_program "$@") || program=$1
  for attempt in 1 2 3; do
    WINEDEBUG=$(wine_debug) "$@" >"$log" 2>&1 &
    STARTED=$!
    for ((i = 0; i < tenths; i++)); do
      if "${check[@]}" >/dev/null 2>&1; then return 0; fi
      if ! kill -0 "$STARTED" 2>/dev/null; then
        code=0
        wait "$STARTED" || code=$?
        if [ "$code" -ne 0 ] && ! wine_loaded "$program" "$log"; then
          if [ "$attempt" -lt 3 ]; then
            echo "start_in_background: Wine did not start $program: it ended with code $code" \
              "before loading the program$(wine_words "$log"); starting it again"
            continue 2
          fi
          echo "start_in_background: Wine did not start $program, three times in a row"
          return 1
        fi
        "${check[@]}" >/dev/null 2>&1 && return 0
        echo "start_in_background: $program ran and ended with code $code; not started again"
        return 1
      fi
      sleep 0.1
    done
    return 1
  done
  return 1
}
