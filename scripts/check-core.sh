#!/usr/bin/env bash
# Fails when a file of the platform-free core includes anything but another
# core header or a header of the standard library's list below, or a header of
# a core folder above its own. The core is every source file in audio/, app/,
# engine/, actions/, settings/ and ui/, subfolders included; the front ends in
# ui/qt/ and ui/win32/ and the services in platform/ may include what they
# need.
#
# The core's folders stand in layers, lowest first (the list `layers` below):
# a file may include the headers of its own folder and of the folders below
# it, never of one above, so that no two folders lean on each other. The one
# file above them all is the hub, app/program.h: Program, whose handlers each
# folder defines in its own source files. It may include any core header, and
# only source files include it, never a header, so that nothing but the
# handlers leans on the hub.
#
# A list of what the core may include, not of what it may not: a system
# header nobody thought of (dlfcn.h, poll.h, mmeapi.h) fails as surely as
# windows.h. A quoted include must name a core header by its path from the
# project's root, exactly: the compiler looks for a quoted name beside the
# including file first, so "../platform/x.h" would compile whatever the include
# directories say.
#
#   scripts/check-core.sh [ROOT]
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

# Lowest first: each folder may include its own headers and those of the
# folders before it.
layers=(audio app engine actions settings ui)
hub=app/program.h

layer() { # layer PATH: the index of the path's core folder in `layers`
  local i
  for i in "${!layers[@]}"; do
    [ "${1%%/*}" = "${layers[$i]}" ] && echo "$i" && return 0
  done
  echo -1
}

files=()
headers=()
while IFS= read -r -d '' f; do
  f=${f#./}
  case "$f" in
    *.h) files+=("$f") headers+=("$f") ;;
    *.cpp) files+=("$f") ;;
  esac
done < <(find "${layers[@]}" \( -path ui/qt -o -path ui/win32 \) -prune \
  -o -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

# The standard library's parts that compute and hold data. Not here: files,
# the console, threads, clocks and signals, which are the platform's.
standard=(
  algorithm any array bit bitset charconv compare concepts deque exception expected
  functional initializer_list iterator limits list map memory numbers numeric optional
  ranges set span sstream stdexcept string string_view tuple type_traits unordered_map
  unordered_set utility variant vector
  cassert cctype cmath cstddef cstdint cstdlib cstring
)

allowed() { # allowed LIST... -- NAME
  local name=${*: -1} item
  for item in "${@:1:$#-2}"; do
    [ "$item" = "$name" ] && return 0
  done
  return 1
}

found=()
for f in "${files[@]}"; do
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include ]] || continue
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^>]*)\> ]]; then
      allowed "${standard[@]}" -- "${BASH_REMATCH[1]}" && continue
      found+=("$f:$n: not on the list of standard headers the core may use: $line")
    elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
      name=${BASH_REMATCH[1]}
      if ! allowed "${headers[@]}" -- "$name"; then
        found+=("$f:$n: not a core header named from the root: $line")
      elif [ "$name" = "$hub" ]; then
        [[ $f == *.cpp ]] || found+=("$f:$n: only a source file includes the hub $hub: $line")
      elif [ "$f" = "$hub" ]; then
        continue
      elif [ "$(layer "$name")" -gt "$(layer "$f")" ]; then
        found+=("$f:$n: ${f%%/*}/ may not include ${name%%/*}/, a folder above it (${layers[*]}): $line")
      fi
    else
      found+=("$f:$n: an include the check cannot read: $line")
    fi
  done <"$f"
done

if [ ${#found[@]} -gt 0 ]; then
  echo "check-core: the core includes what it may not:" >&2
  printf '%s\n' "${found[@]}" >&2
  exit 1
fi
echo "core includes: ok (${#files[@]} files)"
