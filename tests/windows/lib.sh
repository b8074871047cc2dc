# Shared by the scripts that run the Windows program under Wine on a virtual
# display. Sourced, not run.

# wait_for TENTHS COMMAND...: retries the command every 0.1 s until it
# succeeds or the tenths run out.
wait_for() {
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# geometry ID: "X Y WIDTH HEIGHT" of a window.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

# Wine keeps a desktop process for a few seconds after its last program has
# ended. One left by a program without a display, or on another display,
# would take the next program's windows: this succeeds once the prefix has
# none.
desktop_gone() {
  local prefix=${WINEPREFIX:-$HOME/.wine} p
  for p in $(pgrep -f 'explorer\.exe' 2>/dev/null); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
      return 1
    fi
  done
  return 0
}

# start_display DIR: a display of our own. Xvfb takes a free number itself
# and writes it once it accepts connections; exports DISPLAY, sets XVFB to
# its process id. Gives 1 (with Xvfb's log) when it does not start.
start_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$1/display" >"$1/xvfb.log" 2>&1 &
  XVFB=$!
  if ! wait_for 200 grep -qx '[0-9][0-9]*' "$1/display"; then
    echo "Xvfb did not start: $(cat "$1/xvfb.log")"
    return 1
  fi
  DISPLAY=":$(cat "$1/display")"
  export DISPLAY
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
