#!/bin/sh
# Checks that the clips the build compiled are what the generator writes, and
# that it writes the same bytes on every run: the data comes from the
# generator alone, with no clock, randomness or uninitialised memory in it.
#
#   tools/check_clips.sh GENERATOR BUILT_CLIPS_CPP
set -eu
if [ $# -ne 2 ]; then
    echo "usage: $0 GENERATOR BUILT_CLIPS_CPP" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$1" "$work/first.cpp"
"$1" "$work/second.cpp"
if ! cmp "$work/first.cpp" "$work/second.cpp"; then
    echo "two runs of $1 wrote different clips" >&2
    exit 1
fi
if ! cmp "$work/first.cpp" "$2"; then
    echo "$2 is not what $1 writes now: the build did not write it again" >&2
    exit 1
fi
echo "the clips are what the generator writes, on every run"
