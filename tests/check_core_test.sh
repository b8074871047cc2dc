#!/usr/bin/env bash
# The core check on a copy of the core: it passes as the tree is, and fails
# for a file in a subfolder of a core folder that includes a system header,
# while a front end's folder may include what it needs; it fails for a core
# file that includes a header of a folder above its own.
#
#   check_core_test.sh ROOT
set -euo pipefail
root=${1:?usage: check_core_test.sh ROOT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for d in audio app engine actions settings ui; do
  cp -r "$root/$d" "$work/$d"
done
check() { bash "$root/scripts/check-core.sh" "$work" >"$work/out" 2>&1; }

check || { cat "$work/out"; echo "FAIL: the copy of the core does not pass"; exit 1; }

mkdir -p "$work/ui/qt/extra"
printf '#include <windows.h>\n' >"$work/ui/qt/extra/front.h"
check || { cat "$work/out"; echo "FAIL: a front end's header was counted as the core"; exit 1; }

mkdir -p "$work/engine/deep/er"
printf '#pragma once\n#include <windows.h>\n' >"$work/engine/deep/er/sys.h"
if check; then
  echo "FAIL: a core header in a subfolder includes <windows.h> and the check passed"
  exit 1
fi
grep -q 'engine/deep/er/sys.h:2:' "$work/out" || { cat "$work/out"; echo "FAIL: not named"; exit 1; }
rm -r "$work/engine/deep"

# Upwards, one folder or several; the same include downwards passes.
printf '#pragma once\n#include "audio/clips.h"\n' >"$work/actions/down.h"
check || { cat "$work/out"; echo "FAIL: actions/ including audio/ was refused"; exit 1; }
for upward in 'engine/up.h:actions/down.h' 'audio/up.h:app/platform.h' 'app/up.h:ui/look.h' \
  'app/model.h:engine/wake_keeper.h'; do
  file=${upward%%:*} target=${upward#*:}
  cp "$work/$file" "$work/kept" 2>/dev/null || rm -f "$work/kept"
  printf '#pragma once\n#include "%s"\n' "$target" >"$work/$file"
  if check; then
    echo "FAIL: $file includes $target, a folder above its own, and the check passed"
    exit 1
  fi
  grep -q "$file:2: ${file%%/*}/ may not include ${target%%/*}/" "$work/out" ||
    { cat "$work/out"; echo "FAIL: $file not named"; exit 1; }
  if [ -e "$work/kept" ]; then mv "$work/kept" "$work/$file"; else rm "$work/$file"; fi
done

# The hub, Program's header, includes what it routes to; a header that
# includes the hub fails, a source file that defines handlers does not.
printf '#pragma once\n#include "app/program.h"\n' >"$work/engine/leans.h"
if check; then
  echo "FAIL: a header includes the hub and the check passed"
  exit 1
fi
grep -q 'engine/leans.h:2: only a source file includes the hub' "$work/out" ||
  { cat "$work/out"; echo "FAIL: engine/leans.h not named"; exit 1; }
rm "$work/engine/leans.h"
check || { cat "$work/out"; echo "FAIL: the copy with the hub's includes does not pass"; exit 1; }
echo "ok"
