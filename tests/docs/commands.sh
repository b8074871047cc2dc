#!/usr/bin/env bash
# Runs the commands of the documents as a reader would: every fenced block
# whose opening line is "```sh check" in README.md and docs/*.md, from a copy
# of the tree (links to the sources) whose build/ is the build under test.
# Each block runs in a shell of its own with -e and pipefail; a block that
# fails is shown with its output.
#
#   tests/docs/commands.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
# shellcheck source=../lib/world.sh
source "$source_dir/tests/lib/world.sh"
world_begin docs

tree=$T/tree
mkdir "$tree"
for entry in "$source_dir"/* "$source_dir"/.[!.]*; do
    name=${entry##*/}
    [ -e "$entry" ] || continue
    case $name in build | build-* | .git) continue ;; esac
    ln -s "$entry" "$tree/$name"
done
ln -s "$build_dir" "$tree/build"

# blocks FILE: writes each checked block of FILE into T/blocks/N.sh, with
# its place in a comment on the first line.
mkdir "$T/blocks"
count=0
for doc in "$source_dir/README.md" "$source_dir"/docs/*.md; do
    [ -f "$doc" ] || continue
    count=$(awk -v doc="${doc#"$source_dir"/}" -v dir="$T/blocks" -v n="$count" '
        /^```sh check[[:space:]]*$/ { n++; file = dir "/" n ".sh"; print "# " doc ":" NR + 1 > file; inside = 1; next }
        inside && /^```/ { inside = 0; close(file); next }
        inside { print > file }
        END { print n }' "$doc")
done

failed=0
for ((i = 1; i <= count; i++)); do
    block=$T/blocks/$i.sh
    where=$(head -1 "$block" | cut -c3-)
    if out=$(cd "$tree" && bash -e -o pipefail "$block" 2>&1 </dev/null); then
        echo "ok: $where: $(sed -n 2p "$block")"
    else
        echo "FAILED: $where"
        sed '1d; s/^/    $ /' "$block"
        sed 's/^/    /' <<<"$out" | tail -n 40
        failed=$((failed + 1))
    fi
done
echo "$((count - failed)) blocks ran, $failed failed"
[ "$count" -gt 0 ] || { echo "no checked block found"; exit 1; }
[ "$failed" = 0 ]
