#!/usr/bin/env bash
# The strip's look under Wine, in a Chinese and in a non-Chinese locale
# (whose default GUI font has narrow spaces): the strip's size and place at
# the top right, the closed combo boxes show a white field, and each unit
# word 时 分 秒 stands just right of its field, not under it, and level with
# the field's digits. Screenshots go into the output directory.
#
#   look_test.sh VMKT_EXE OUTPUT_DIR [DPI...]
#
# Without DPI the screen has Windows' own 96 dots per inch (look-zh.png,
# look-c.png). With densities (the Wine prefix's LogPixels, restored to 96 at
# the end) the strip is looked at at each, every place and size above scaled
# from the logical 96 to the inch (half pixels rounded up), in pictures
# look-dpiN-LOCALE.png; and it must be drawn at each, not stretched from 96:
# the labels' border and the frame around the start button stay one pixel
# wide, and the text and the bold buttons' captions are drawn in fonts for the
# density: taller, in proportion, than at the first density given.
#
# Needs Wine (WINEPREFIX set up by the caller), Xvfb, xdotool, xwininfo and
# ImageMagick's import, convert and compare.
set -euo pipefail
exe=$1
out=$2
shift 2
densities=("$@")
wine=${WINE:-wine}
mkdir -p "$out"
if [ ${#densities[@]} -eq 0 ]; then
  rm -f "$out"/look-zh.png "$out"/look-c.png
else
  rm -f "$out"/look-dpi*.png
fi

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
# The prefix's density, for every program started after it; the Wine
# processes that the setting started end first.
set_dpi() {
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
    >/dev/null 2>&1 || return 1
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
trap cleanup EXIT
if [ ${#densities[@]} -gt 0 ]; then
  trap 'set_dpi 96 || true; cleanup' EXIT
fi
start_display "$tmp" || { echo "FAIL: no virtual display"; exit 1; }
read -r screen_w _ < <(xdotool getdisplaygeometry)

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
window() { xdotool search --onlyvisible --name '^Vemko闹钟$' 2>/dev/null | head -1; }
# The density being looked at, and a logical coordinate or length at it.
dpi=96
s() { echo $((($1 * dpi + 48) / 96)); }
# box X Y W H: a logical rectangle at the density, by its edges (as the
# program places its controls): "X Y W H".
box() {
  local x0 y0
  x0=$(s "$1")
  y0=$(s "$2")
  echo "$x0 $y0 $(($(s $(($1 + $3))) - x0)) $(($(s $(($2 + $4))) - y0))"
}
# pixels FILE X Y W H: "X Y R G B" for each pixel of that part of the image.
pixels() {
  convert "$1" +repage -crop "$4x$5+$2+$3" +repage txt:- 2>/dev/null |
    awk -F'[:(,) ]+' -v ox="$2" -v oy="$3" 'NR > 1 {print $1 + ox, $2 + oy, $3, $4, $5}'
}
# settled FILE X Y W H: takes a picture of the strip at X Y, W by H pixels,
# into FILE and succeeds once it shows the close button's caption and has
# not changed since the picture before.
settled() {
  local next="${1%.png}-next.png" same=1
  import -window root -crop "$4x$5+$2+$3" +repage "$next" 2>/dev/null || return 1
  if [ -f "$1" ] && compare -metric AE "$1" "$next" null: 2>/dev/null; then same=0; fi
  mv "$next" "$1"
  # shellcheck disable=SC2046
  [ "$same" -eq 0 ] &&
    [ "$(pixels "$1" $(box 309 2 20 20) | awk '$3 < 100 && $4 < 100 && $5 < 100' | wc -l)" -gt 0 ]
}
# ink FILE X Y W H: the height in pixels of the dark pixels in that part of
# the picture, from the highest to the lowest; nothing when there are none.
ink() {
  pixels "$@" | awk '$3 < 110 && $4 < 110 && $5 < 110 {if (t == "" || $2 < t) t = $2; if ($2 > b) b = $2}
    END {if (t != "") print b - t + 1}'
}
declare -A inks
# check LOCALE TAG: starts the program in that locale and looks at its strip,
# at the density in dpi, into the picture look-TAG.png.
check() {
  local locale=$1 tag=$2
  echo "-- $locale, $dpi dots per inch"
  wait_for 300 desktop_gone || { fail "a desktop process of another display stays"; return; }
  if ! start_in_background "$out/look-$tag.log" 600 window -- \
    env LANG="$locale" LC_ALL= "$wine" "$exe"; then
    app=$STARTED
    fail "$locale: the strip did not appear"
    return
  fi
  app=$STARTED
  local strip x y w h
  strip=$(window)
  read -r x y w h < <(geometry "$strip")
  local shot="$out/look-$tag.png"
  wait_for 100 settled "$shot" "$x" "$y" "$w" "$h" || fail "$locale: the strip never settled"

  # The strip: 333 by 22 logical pixels, its right edge 140 left of the
  # screen's, whose width in logical pixels is rounded down.
  local want
  want="$(s $((screen_w * 96 / dpi - 473))) 0 $(s 333) $(s 22)"
  if [ "$x $y $w $h" != "$want" ]; then
    fail "$locale: the strip is at $x,$y, $w by $h, not $want"
  else
    echo "strip: $w by $h at $x,$y"
  fi

  # The closed combo boxes: the field left of the arrow is white (the text
  # is black on it).
  local name cx cw white total
  for combo in "组合框1 1 46" "组合框声音 184 59"; do
    read -r name cx cw <<<"$combo"
    # shellcheck disable=SC2046
    read -r white total < <(pixels "$shot" $(box $((cx + 2)) 4 $((cw - 22)) 14) |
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
    # shellcheck disable=SC2046
    first=$(pixels "$shot" $(box "$edge" 3 24 16) |
      awk '$3 < 110 && $4 < 110 && $5 < 110 {print $1}' | sort -n | head -1)
    edge=$(s "$edge")
    if [ -z "$first" ]; then
      fail "$locale: no unit word $name right of its field"
    elif [ $((first - edge)) -gt "$(s 6)" ]; then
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
    # shellcheck disable=SC2046
    pixels "$shot" $(box "$1" 3 "$2" 17) |
      awk '$3 < 110 && $4 < 110 && $5 < 110 {if (t == "" || $2 < t) t = $2; if ($2 > b) b = $2}
        END {if (t != "") print t + b}'
  }
  for field in "时 62 82" "分 98 118" "秒 134 154"; do
    read -r name first edge <<<"$field"
    field=$(band $((first + 1)) 18)
    unit=$(band $((edge + 1)) 13)
    if [ -z "$field" ] || [ -z "$unit" ]; then
      fail "$locale: no digits or no unit word at $name"
    elif [ $((field - unit)) -gt "$(s 2)" ] || [ $((unit - field)) -gt "$(s 2)" ]; then
      fail "$locale: the digits of the $name field stand $((unit - field))/2 px above its unit word"
    else
      echo "digits of the $name field: level with the word ($field/2, $unit/2)"
    fi
  done

  [ ${#densities[@]} -eq 0 ] || drawn_at_density "$locale" "$shot"

  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}

# drawn_at_density LOCALE PICTURE: lines stay one pixel wide and the text
# grows with the density, so the strip was drawn at it, not stretched: a
# bitmap stretched by half again doubles every other column of a line, or
# blurs it.
drawn_at_density() {
  local locale=$1 shot=$2 left top col dark
  # The left border of the unit label (52,1 128x20): one black column, the
  # label's own face right of it, rows clear of its top and bottom border.
  read -r left top _ < <(box 52 1 128 20)
  for col in 0 1; do
    dark=$(pixels "$shot" $((left + col)) $((top + 2)) 1 "$(($(s 18) - 3))" |
      awk '$3 < 60 && $4 < 60 && $5 < 60' | wc -l)
    if [ "$col" -eq 0 ] && [ "$dark" -ne $(($(s 18) - 3)) ]; then
      fail "$locale at $dpi: the label's border at x=$left is not a solid black line"
    elif [ "$col" -eq 1 ] && [ "$dark" -ne 0 ]; then
      fail "$locale at $dpi: the label's border is wider than one pixel ($dark dark pixels at x=$((left + 1)))"
    fi
  done
  # The grey frame around the start button (249,1 34x20): one grey column,
  # the button's face right of it.
  read -r left top _ < <(box 249 1 34 20)
  for col in 0 1; do
    dark=$(pixels "$shot" $((left + col)) $((top + 2)) 1 "$(($(s 18) - 3))" |
      awk '$3 == 128 && $4 == 128 && $5 == 128' | wc -l)
    if [ "$col" -eq 0 ] && [ "$dark" -ne $(($(s 18) - 3)) ]; then
      fail "$locale at $dpi: the frame at x=$left is not a solid grey line ($dark grey pixels)"
    elif [ "$col" -eq 1 ] && [ "$dark" -ne 0 ]; then
      fail "$locale at $dpi: the frame is wider than one pixel ($dark grey pixels at x=$((left + 1)))"
    fi
  done
  echo "label border and frame: one pixel wide"
  # The height of the ink of a unit word (the labels' font), of a field's
  # digits (the fields' font) and of the close button's bold caption.
  local what height base
  for what in "时:82 3 16 17" "分1:99 3 18 17" "×:312 2 17 20"; do
    # shellcheck disable=SC2046,SC2086
    height=$(ink "$shot" $(box ${what#*:}))
    what=${what%%:*}
    inks[$locale/$dpi/$what]=${height:-0}
    base=${inks[$locale/${densities[0]}/$what]:-}
    if [ -z "$height" ]; then
      fail "$locale at $dpi: no ink of $what"
    elif [ -n "$base" ] && [ "$dpi" -ne "${densities[0]}" ]; then
      # In proportion to the densities, less a pixel or two of the font's
      # own rounding: at least 1.3 times as tall at 144 as at 96.
      if [ $((height * densities[0] * 10)) -lt $((base * dpi * 87 / 10)) ]; then
        fail "$locale at $dpi: $what is $height pixels tall, $base at ${densities[0]}: not drawn for the density"
      else
        echo "$what: $height pixels tall, $base at ${densities[0]}"
      fi
    else
      echo "$what: $height pixels tall"
    fi
  done
}

if [ ${#densities[@]} -eq 0 ]; then
  check zh_CN.UTF-8 zh
  check C.UTF-8 c
else
  for dpi in "${densities[@]}"; do
    set_dpi "$dpi" || fail "cannot set the density $dpi"
    check zh_CN.UTF-8 "dpi$dpi-zh"
    check C.UTF-8 "dpi$dpi-c"
  done
  set_dpi 96
fi
[ "$failed" -eq 0 ] || exit 1
echo "look: ok"
