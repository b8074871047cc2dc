#!/usr/bin/env bash
# Checks the formatting of every C++ file the project tracks, as CI does;
# with --fix it formats them in place. Run it before a commit.
#
#   scripts/format.sh [--fix]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  echo "formatted ${#files[@]} files"
else
  clang-format --dry-run --Werror "${files[@]}"
  echo "formatting: ok (${#files[@]} files)"
fi
