#!/usr/bin/env bash
# Runs a command in a session of its own at a low priority: niceness NICE for
# the command and for the session's scheduling group (the kernel weighs
# sessions against each other first), and at 19 also SCHED_IDLE, which runs
# only when nothing else wants the processor. A build made in the background
# this way while tests run takes the time the tests leave and delays them
# little.
#
#   scripts/low-priority.sh NICE COMMAND... &
#
# Started with & from a script, the process id ($!) is the session's and its
# process group's: `kill -- -PID` ends the command with all it started.
set -euo pipefail
nice=$1
shift
# shellcheck disable=SC2016 # expanded by the inner shell
exec setsid -w bash -c 'nice=$1
  shift
  echo "$nice" >/proc/self/autogroup 2>/dev/null || true
  if [ "$nice" -ge 19 ]; then
    exec chrt --idle 0 nice -n "$nice" "$@"
  fi
  exec nice -n "$nice" "$@"' low-priority "$nice" "$@"
