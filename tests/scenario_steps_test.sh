#!/usr/bin/env bash
# The list of scenario steps and checks in docs/design.md names exactly the
# steps and checks of the driver's tables, as `vmkt-sim --steps` gives them.
# The list is the rows of the section "## Scenario steps and checks": a step's
# row starts with its name in backticks, a check's with `expect NAME`, and
# `expect NAME.PROPERTY` stands for the step `expect` itself.
#
#   scenario_steps_test.sh DESIGN_MD VMKT_SIM...   (VMKT_SIM with its emulator, if any)
set -euo pipefail
doc=${1:?usage: scenario_steps_test.sh DESIGN_MD VMKT_SIM...}
shift
[ $# -gt 0 ] || { echo "usage: scenario_steps_test.sh DESIGN_MD VMKT_SIM..."; exit 2; }

listed=$(awk '
  /^## / { inside = ($0 == "## Scenario steps and checks") }
  inside && /^\| `/ {
    cell = $0
    sub(/^\| `/, "", cell)
    sub(/[ `].*/, "", cell)
    if (cell == "expect") {
      rest = $0
      sub(/^\| `expect /, "", rest)
      sub(/[ `].*/, "", rest)
      # The property row stands for the step itself.
      print (rest == "NAME.PROPERTY" ? "step expect" : "check " rest)
    } else {
      print "step " cell
    }
  }' "$doc" | sort -u)
# Wine may end a line with a carriage return.
tables=$("$@" --steps | tr -d '\r' | sort -u)

if [ -z "$listed" ]; then
  echo "FAIL: $doc has no list of steps under \"## Scenario steps and checks\""
  exit 1
fi
if [ "$listed" != "$tables" ]; then
  echo "FAIL: the list in $doc and the driver's tables differ"
  echo "(< only in the list, > only in the tables)"
  diff <(echo "$listed") <(echo "$tables") || true
  exit 1
fi
echo "ok: $(echo "$tables" | wc -l) steps and checks listed"
