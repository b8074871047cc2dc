#!/usr/bin/env bash
# The strip's look under Wine, in a Chinese and in a non-Chinese locale
# (whose default GUI font has narrow spaces): the closed combo boxes show a
# white field, and each unit word 时 分 秒 stands just right of its field,
# not under it, and level with the field's digits. Screenshots go into the output directory.
#
#   look_test.sh VMKT_EXE OUTPUT_DIR
#
# Needs Wine (WINEPREFIX set up by the caller), Xvfb, xdotool, xwininfo and
# ImageMagick's import, convert and compare.
set -euo pipefail
exe=$1
out=$2
wine=${WINE:-wine}
mkdir -p "$out"
rm -f "$out"/look-*.png

source "$(dirname "$0")/lib.sh"
tmp=$(mktemp -d)
XVFB=
app=
cleanup() {
  if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then kill "$app" 2>/dev/null || true; fi
  if [ -n "$XVFB" ]; then kill "$XVFB" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
start_display "$tmp" || { echo "FAIL: no virtual display"; exit 1; }

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
window() { xdotool search --onlyvisible --name '^Vemko闹钟$' 2>/dev/null | head -1; }
# pixels FILE X Y W H: "X Y R G B" for each pixel of that part of the image.
pixels() {
  convert "$1" +repage -crop "$4x$5+$2+$3" +repage txt:- 2>/dev/null |
    awk -F'[:(,) ]+' -v ox="$2" -v oy="$3" 'NR > 1 {print $1 + ox, $2 + oy, $3, $4, $5}'
}
# settled FILE X Y: takes a picture of the strip at X Y into FILE and
# succeeds once it shows the close button's caption and has not changed
# since the picture before.
settled() {
  local next="${1%.png}-next.png" same=1
  import -window root -crop "333x22+$2+$3" +repage "$next" 2>/dev/null || return 1
  if [ -f "$1" ] && compare -metric AE "$1" "$next" null: 2>/dev/null; then same=0; fi
  mv "$next" "$1"
  [ "$same" -eq 0 ] &&
    [ "$(pixels "$1" 309 2 20 20 | awk '$3 < 100 && $4 < 100 && $5 < 100' | wc -l)" -gt 0 ]
}
# check LOCALE: starts the program in that locale and looks at its strip.
check() {
  local locale=$1 tag=$2
  echo "-- $locale"
  wait_for 300 desktop_gone || { fail "a desktop process of another display stays"; return; }
  if ! start_in_background "$out/look-$tag.log" 600 window -- \
    env LANG="$locale" LC_ALL= "$wine" "$exe"; then
    app=$STARTED
    fail "$locale: the strip did not appear"
    return
  fi
  app=$STARTED
  local strip x y
  strip=$(window)
  read -r x y _ < <(geometry "$strip")
  local shot="$out/look-$tag.png"
  wait_for 100 settled "$shot" "$x" "$y" || fail "$locale: the strip never settled"

  # The closed combo boxes: the field left of the arrow is white (the text
  # is black on it).
  local name cx cw white total
  for box in "组合框1 1 46" "组合框声音 184 59"; do
    read -r name cx cw <<<"$box"
    read -r white total < <(pixels "$shot" $((cx + 2)) 4 $((cw - 22)) 14 |
      awk '{n++} $3 >= 250 && $4 >= 250 && $5 >= 250 {w++} END {print w + 0, n + 0}')
    if [ "$white" -lt $((total / 2)) ]; then
      fail "$locale: $name's field is not white ($white of $total pixels)"
    else
      echo "$name: $white of $total pixels white"
    fi
  done

  # Each unit word's first dark column comes within a few pixels right of
  # its field's right edge (时1 62+20, 分1 98+20, 秒1 134+20).
  local edge first
  for field in "时 82" "分 118" "秒 154"; do
    read -r name edge <<<"$field"
    first=$(pixels "$shot" "$edge" 3 24 16 |
      awk '$3 < 110 && $4 < 110 && $5 < 110 {print $1}' | sort -n | head -1)
    if [ -z "$first" ]; then
      fail "$locale: no unit word $name right of its field"
    elif [ $((first - edge)) -gt 6 ]; then
      fail "$locale: the unit word $name starts $((first - edge)) px right of its field"
    else
      echo "unit word $name: $((first - edge)) px right of its field"
    fi
  done

  # Each field's digits stand level with the unit words: the middle of the
  # field's ink and of its unit word's ink, rows 3 to 19 (inside the label's
  # border), are at most 1 px apart. A single-line edit control left to
  # itself draws its text at the top, 1.5 to 4 px above the words.
  local first field unit
  band() {
    pixels "$shot" "$1" 3 "$2" 17 |
      awk '$3 < 110 && $4 < 110 && $5 < 110 {if (t == "" || $2 < t) t = $2; if ($2 > b) b = $2}
        END {if (t != "") print t + b}'
  }
  for field in "时 62 82" "分 98 118" "秒 134 154"; do
    read -r name first edge <<<"$field"
    field=$(band $((first + 1)) 18)
    unit=$(band $((edge + 1)) 13)
    if [ -z "$field" ] || [ -z "$unit" ]; then
      fail "$locale: no digits or no unit word at $name"
    elif [ $((field - unit)) -gt 2 ] || [ $((unit - field)) -gt 2 ]; then
      fail "$locale: the digits of the $name field stand $((unit - field))/2 px above its unit word"
    else
      echo "digits of the $name field: level with the word ($field/2, $unit/2)"
    fi
  done

  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}

check zh_CN.UTF-8 zh
check C.UTF-8 c
[ "$failed" -eq 0 ] || exit 1
echo "look: ok"
