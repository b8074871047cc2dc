#!/usr/bin/env bash
# The Windows program under Wine on a virtual display, driven as a user would:
# the strip's size and place, what a screen reader reads of it, typing into a field, the tray icon's double-click
# and popup menu, the about box, a countdown that fires with the notification
# area's balloon, which goes again after the shell's shortest display time, a
# close request and an end of session while an alarm runs (answered No), a
# logoff that another program cancels, a second start (which shows the hidden
# strip of the running clock and ends with 0), the end of the session, which
# ends the program with exit code 0, and in a new start a close request while
# idle, which does too. Screenshots go into the output directory.
#
# A double-click or a key is given again only when the system's input shows
# that it did not arrive (see double_click and give_key); each time is
# reported. Keys go to a window once it has the keyboard focus.
#
#   gui_test.sh VMKT_EXE PROBE_EXE OUTPUT_DIR
#
# Needs Wine (WINEPREFIX set up by the caller), Xvfb, xdotool, xwininfo,
# ImageMagick's import, a CJK font and the zh_CN.UTF-8 locale (generated here
# when missing and running as root).
set -euo pipefail
exe=$1
probe=$2
out=$3
wine=${WINE:-wine}
mkdir -p "$out"
rm -f "$out"/gui-*.png

for tool in "$wine" Xvfb xdotool xwininfo import; do
  command -v "$tool" >/dev/null || { echo "gui test: $tool is missing" >&2; exit 1; }
done
if ! locale -a 2>/dev/null | grep -qiE '^zh_CN\.utf-?8$'; then
  if [ "$(id -u)" -eq 0 ] && [ -f /etc/locale.gen ]; then
    sed -i 's/^# *zh_CN.UTF-8/zh_CN.UTF-8/' /etc/locale.gen
    locale-gen >/dev/null
  else
    echo "gui test: the zh_CN.UTF-8 locale is missing" >&2
    exit 1
  fi
fi
unset LC_ALL
export LANG=zh_CN.UTF-8

source "$(dirname "$0")/lib.sh"
tmp=$(mktemp -d)
XVFB=
app=
second=
clicks=
cleanup() {
  if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then kill "$app" 2>/dev/null || true; fi
  if [ -n "$second" ] && kill -0 "$second" 2>/dev/null; then kill "$second" 2>/dev/null || true; fi
  if [ -n "$clicks" ]; then kill "$clicks" 2>/dev/null || true; fi
  if [ -n "$XVFB" ]; then kill "$XVFB" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

shot() { import -window root "$out/$1.png"; }
fail() {
  echo "FAIL: $*"
  shot gui-failure || true
  exit 1
}
visible() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)" ]; }
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
# control ID [TITLE]: the text of a control of the strip, or of the window
# with that title.
control() { "$LAUNCHER" "$wine" "$probe" texts ${2:+"$2"} | tr -d '\r' | awk -v id="$1" '$1 == id {$1 = ""; $2 = ""; sub(/^  /, ""); print}'; }
# reads ID TEXT [TITLE]: whether the control shows the text now.
reads() { [ "$(control "$1" ${3:+"$3"})" = "$2" ]; }
not_reads() { ! reads "$@"; }
# The hour, minute and second fields.
fields() { echo "$(control 1004) $(control 1005) $(control 1006)"; }
reads_fields() { [ "$(fields)" = "$1" ]; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
# key_to ID KEY...: gives the window the keyboard focus, waits until it has
# it, then the keys.
key_to() {
  local target=$1
  shift
  xdotool windowfocus "$target" 2>/dev/null || true
  wait_for 30 focused "$target" || fail "window $target did not take the keyboard focus"
  xdotool key "$@"
}
shown() { xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$1"; }
gone() { ! shown "$1"; }

start_display "$tmp" || fail "no virtual display"
wait_for 100 xdotool getdisplaygeometry || fail "the virtual display did not start"
read -r screen_w _ < <(xdotool getdisplaygeometry)

wait_for 300 desktop_gone || fail "a desktop process of another display stays"

# A first start: nothing stored.
"$wine" reg delete 'HKCU\Software\VMKT' /f >/dev/null 2>&1 || true

echo "-- start"
start_in_background "$out/gui-vmkt.log" 600 visible '^Vemko闹钟$' -- "$wine" "$exe" ||
  { app=$STARTED; fail "the strip did not appear"; }
app=$STARTED
strip=$(window '^Vemko闹钟$')
want="$((screen_w - 473)) 0 333 22"
placed() { [ "$(geometry "$strip")" = "$want" ]; }
wait_for 50 placed || true
shot gui-strip
read -r x y w h < <(geometry "$strip")
[ "$x $y $w $h" = "$want" ] || fail "strip at $x $y size ${w}x$h, expected $want"
echo "strip: ${w}x$h at $x,$y"

echo "-- what a screen reader reads, from another process"
# NAME|DESCRIPTION of a control: a symbol button by its tip, a time field by
# its unit, a button with a word by it with the tip beside.
"$LAUNCHER" "$wine" "$probe" names | tr -d '\r' >"$out/gui-names.txt" ||
  fail "the accessible names could not be read"
for want in "1010 隐藏到托盘|" "1011 关闭软件|" "1004 时|" "1005 分|" "1006 秒|" "1001 倒计|" \
  "1009 开始|启动计时"; do
  grep -qxF "$want" "$out/gui-names.txt" || fail "no '$want' among: $(cat "$out/gui-names.txt")"
done

# Every mouse button event and key the system's input receives, with its
# time: a double-click that did not arrive as one (two presses further apart
# than the double-click time, or fewer than two) is given again, one that did
# is not; so is a key that never arrived.
start_in_background "$tmp/clicks" 300 grep -q '^ready' "$tmp/clicks" -- "$wine" "$probe" input ||
  { clicks=$STARTED; fail "the input recorder did not start: $(cat "$tmp/clicks")"; }
clicks=$STARTED
double_ms=$(awk '/^ready/ {print $2; exit}' "$tmp/clicks")
mark=0
# pressed_as_one: whether the presses of the left button since the mark hold
# two in a row within the double-click time.
pressed_as_one() {
  tail -n +$((mark + 1)) "$tmp/clicks" | tr -d '\r' |
    awk -v ms="$double_ms" '$1 == "down" && $2 == "left" { if (n++ && $3 - t <= ms) ok = 1; t = $3 } END { exit !ok }'
}
presses() { tail -n +$((mark + 1)) "$tmp/clicks" | tr -d '\r' | awk '$1 == "down" {printf "%s%s at %s ms", s, $2, $3; s = ", "}'; }
# double_click X Y CHECK...: double-clicks there and waits for the check. When
# it does not hold and the system received no double-click, the double-click
# is given again (three in all), past the double-click time of the last one.
double_click() {
  local px=$1 py=$2 _
  shift 2
  for _ in 1 2 3; do
    mark=$(wc -l <"$tmp/clicks")
    xdotool mousemove "$px" "$py" click --repeat 2 --delay 50 1
    wait_for 50 "$@" && return 0
    if pressed_as_one; then
      echo "the system received a double-click ($(presses)) and the check failed"
      return 1
    fi
    echo "given again: a double-click at $px,$py, which the system received as: $(presses)" \
      "(double-click time $double_ms ms)"
    sleep "$(awk -v ms="$double_ms" 'BEGIN {print ms / 1000 + 0.1}')"
  done
  return 1
}

# give_key ID KEY CHECK...: gives the key to the window and waits for the
# check. When it does not hold and the system never received the key, the
# key is given again (three times in all); when the system received it, the
# check failed.
give_key() {
  local target=$1 key=$2 vk _
  shift 2
  case $key in
  Return) vk=13 ;;
  Escape) vk=27 ;;
  *) vk=$(printf '%d' "'${key^^}") ;;
  esac
  for _ in 1 2 3; do
    mark=$(wc -l <"$tmp/clicks")
    key_to "$target" "$key"
    wait_for 30 "$@" && return 0
    if tail -n +$((mark + 1)) "$tmp/clicks" | tr -d '\r' | grep -q "^key down $vk "; then
      echo "the system received the key $key and the check failed"
      return 1
    fi
    echo "given again: the key $key, which the system never received"
  done
  return 1
}

echo "-- the start button's caption: orange, black while the pointer is over it"
# orange_pixels X Y W H: how many clearly orange pixels the screen shows there.
orange_pixels() {
  import -window root -crop "$3x$4+$1+$2" txt:- 2>/dev/null |
    awk -F'[(,)]' 'NR > 1 && $3 + 0 > 200 && $3 - $4 > 50 && $4 - $5 > 20 {n++} END {print n + 0}'
}
orange() { [ "$(orange_pixels $((x + 250)) $((y + 2)) 32 18)" -gt 10 ]; }
not_orange() { [ "$(orange_pixels $((x + 250)) $((y + 2)) 32 18)" -eq 0 ]; }
xdotool mousemove 500 400
wait_for 50 orange || fail "the caption of 开始 is not orange"
xdotool mousemove $((x + 266)) $((y + 11))
wait_for 50 not_orange || fail "the caption stays orange under the pointer"
shot gui-hover
xdotool mousemove 500 400
wait_for 50 orange || fail "the caption is not orange again"

echo "-- typing into the minute field"
# zero_field X ID: double-clicks the field at X in the strip, which sets it to
# "0". It must read something else before, or the check would hold without
# the double-click.
zero_field() {
  reads "$2" 0 && fail "the field $2 reads 0 before the double-click that sets it to 0"
  double_click $((x + $1 + 10)) $((y + 11)) reads "$2" 0
}
# set_field X ID DIGITS: clicks into the field at X and types the digits at
# its end; waits until it no longer reads "0".
set_field() {
  xdotool mousemove $((x + $1 + 10)) $((y + 11)) click 1
  xdotool key End
  xdotool type "$3"
  wait_for 30 not_reads "$2" 0 || fail "typed $3: field $2 reads '$(control "$2")'"
}
minute=1005 # control identifiers of 时1, 分1, 秒1: 1004, 1005, 1006
zero_field 98 $minute || fail "double-click: 分1 reads '$(control $minute)'"
xdotool key End
xdotool type --delay 40 "a1-b2"
wait_for 30 reads $minute "01-2" || fail "typed a1-b2: 分1 reads '$(control $minute)'"
zero_field 98 $minute || fail "double-click: 分1 reads '$(control $minute)'"
xdotool key End
xdotool type "0"
wait_for 30 reads $minute 0 || fail "typed 0 after 0: 分1 reads '$(control $minute)'"

echo "-- tray icon"
wait_for 100 visible '^Wine System Tray$' || fail "no tray icon"
read -r tx ty _ _ < <(geometry "$(window '^Wine System Tray$')")
ix=$((tx + 10))
iy=$((ty + 10))
hidden() { ! visible '^Vemko闹钟$'; }
# tray_double_click CHECK: double-clicks the icon and waits for the check.
tray_double_click() { double_click $ix $iy "$@"; }
tray_double_click hidden || fail "a double-click on the tray icon did not hide the strip"
shot gui-hidden
tray_double_click visible '^Vemko闹钟$' || fail "a second double-click did not show the strip"
read -r x2 y2 _ _ < <(geometry "$(window '^Vemko闹钟$')")
[ "$x2 $y2" = "$x $y" ] || fail "the strip came back at $x2,$y2, not $x,$y"
# The shell announces a new notification area (the probe returns once every
# window has handled it): the icon is still there and still answers.
"$LAUNCHER" "$wine" "$probe" taskbar || fail "the announcement of a new notification area was not handled"
tray_double_click hidden || fail "after TaskbarCreated the tray icon does not answer"
tray_double_click visible '^Vemko闹钟$' || fail "after TaskbarCreated the strip does not come back"

echo "-- popup menu and about box"
# A popup menu is the window that opens at the pointer + 3 pixels.
open_menu() {
  local before
  before=$(xdotool search --onlyvisible --name '' 2>/dev/null | sort)
  xdotool mousemove $ix $iy click 3
  menu=
  tries=0
  while [ -z "$menu" ] && [ $tries -lt 50 ]; do
    tries=$((tries + 1))
    sleep 0.1
    for id in $(comm -13 <(echo "$before") <(xdotool search --onlyvisible --name '' 2>/dev/null | sort)); do
      read -r mx my _ _ < <(geometry "$id")
      if [ "$mx $my" = "$((ix + 3)) $((iy + 3))" ]; then menu=$id; fi
    done
  done
  [ -n "$menu" ]
}
# open_settings: opens the popup menu and its submenu 软件设置 (显示界面,
# 软件设置, Right), sets submenu to the submenu's window.
open_settings() {
  local before
  open_menu || return 1
  before=$(xdotool search --onlyvisible --name '' 2>/dev/null | sort)
  key_to "$menu" Down Down Right
  local mx my mw
  read -r mx my mw _ < <(geometry "$menu")
  # The submenu is the new window that opens at the menu's right edge.
  new_submenu() {
    local id sx
    submenu=
    for id in $(comm -13 <(echo "$before") <(xdotool search --onlyvisible --name '' 2>/dev/null | sort)); do
      read -r sx _ _ _ < <(geometry "$id")
      if ((sx > mx + mw - 10 && sx < mx + mw + 10)); then submenu=$id; fi
    done
    [ -n "$submenu" ]
  }
  wait_for 50 new_submenu
}
# second_tick: "ticked" or "unticked", what the submenu shows beside its
# second item, or "undrawn". The first item is highlighted when the submenu
# opens from the keyboard; the second lies just below it, as high as it. A
# tick is dark pixels in the submenu's check mark column.
second_tick() {
  local sx sy sw sh
  read -r sx sy sw sh < <(geometry "$submenu")
  import -window root -depth 8 -crop "${sw}x$sh+$sx+$sy" txt:- 2>/dev/null |
    awk -F'[(,)]' -v mid=$((sw / 2)) '
      NR > 1 {
        px = $1 + 0; py = $2 + 0
        if (px == mid && $5 + 0 > 150 && $3 + 0 < 120) { if (top == "") top = py; bottom = py }
        if (px >= 3 && px <= 16 && $3 + $4 + $5 < 300) ink[py] = 1
      }
      END {
        if (top == "") { print "undrawn"; exit }
        for (row = bottom + 1; row <= 2 * bottom - top + 1; row++) if (row in ink) { print "ticked"; exit }
        print "unticked"
      }'
}
second_is() { [ "$(second_tick)" = "$1" ]; }
open_menu || fail "no popup menu at the pointer + 3 pixels"
shot gui-menu
# From the top, upwards: 退出软件, then 关于.
key_to "$menu" Up Up Return
wait_for 50 visible '^关于Vemko$' || fail "the about box did not appear"
about=$(window '^关于Vemko$')
# The box is complete once its button is there; Enter presses the default button.
has_button() { "$LAUNCHER" "$wine" "$probe" texts 关于Vemko | tr -d '\r' | grep -q ' Button '; }
wait_for 50 has_button || fail "the about box has no button"
shot gui-about
give_key "$about" Return gone "$about" || fail "Enter did not close the about box"

echo "-- ring-length input box"
# 显示界面, 软件设置, into the submenu, up to its last item 设置闹铃时长.
open_settings || fail "no submenu 软件设置"
xdotool key Up Return
wait_for 50 visible '^输入时间：$' || fail "the ring-length box did not appear"
box=$(window '^输入时间：$')
# The initial text is selected: typing replaces it; letters are not taken.
key_to "$box" a 2 b 0 minus
wait_for 30 reads 101 "20-" 输入时间： || fail "the ring-length box reads '$(control 101 输入时间：)'"
shot gui-input
xdotool key Return
wait_for 30 reads 1012 "20-" || fail "ring length reads '$(control 1012)'"

echo "-- a one-second countdown fires with the notification area's balloon"
balloon_text="注意，到时间了！！！"
balloons() { "$LAUNCHER" "$wine" "$probe" balloons | tr -d '\r'; }
balloon_shown() { balloons | grep -qF "$balloon_text"; }
# 软件设置, then its second item 气泡提醒, which is not ticked yet and is ticked
# after.
open_settings || fail "no submenu 软件设置"
wait_for 30 second_is unticked || fail "before it was chosen, 气泡提醒 shows: $(second_tick)"
shot gui-balloon-off
xdotool key Down Return
wait_for 30 gone "$menu" || fail "the menu did not close after 气泡提醒"
open_settings || fail "no submenu 软件设置"
wait_for 30 second_is ticked || fail "after it was chosen, 气泡提醒 shows: $(second_tick)"
shot gui-balloon-on
xdotool key Escape Escape
wait_for 30 gone "$menu" || fail "the menu did not close with Escape"
set_field 98 1005 3
zero_field 98 1005 || fail "double-click: 分1 reads '$(control 1005)'"
set_field 134 1006 4
zero_field 134 1006 || fail "double-click: 秒1 reads '$(control 1006)'"
xdotool key End
xdotool type "1"
wait_for 30 reads_fields "0 0 01" ||
  fail "fields read $(fields)"
[ -z "$(balloons)" ] || fail "a balloon shows before the alarm: $(balloons)"
xdotool mousemove $((x + 266)) $((y + 11)) click 1
wait_for 50 reads 1003 "注意：到时间了！" || fail "no alarm: '$(control 1003)'"
# The notification area shows the balloon a moment after it is asked for.
wait_for 100 balloon_shown || fail "no balloon with the alarm: '$(balloons)'"
balloon_since=$(date +%s)
echo "balloon: $(balloons)"
shot gui-fired
xdotool mousemove $((x + 266)) $((y + 11)) click 1
wait_for 30 reads 1003 "提示：闹钟已经停止！" || fail "not stopped: '$(control 1003)'"
# The clock asks for display time 0, the shortest the shell allows; Wine's
# shell shows a balloon for 10 to 30 seconds, as near the time asked for as
# it can.
no_balloon() { [ -z "$(balloons)" ]; }
wait_for 300 no_balloon || fail "the balloon still shows: '$(balloons)'"
shown_for=$(($(date +%s) - balloon_since))
echo "the balloon went after about $shown_for s"
((shown_for < 20)) || fail "the balloon showed for $shown_for s, longer than the shortest time"

echo "-- running: close request and end of session, answered No"
set_field 98 1005 2
zero_field 98 1005 || fail "double-click: 分1 reads '$(control 1005)'"
xdotool type "5"
xdotool mousemove $((x + 266)) $((y + 11)) click 1
wait_for 30 reads 1009 停止 || fail "the start button reads '$(control 1009)'"
"$LAUNCHER" "$wine" "$probe" close
wait_for 50 visible '^重要提示：$' || fail "no confirmation for a close request while running"
shot gui-confirm
question=$(window '^重要提示：$')
give_key "$question" n gone "$question" || fail "the confirmation did not close"
# The strip answers the probe after the answer: the program has acted on it.
reads 1009 停止 || fail "after No the start button reads '$(control 1009)'"
kill -0 "$app" 2>/dev/null || fail "the program ended although the answer was No"
"$LAUNCHER" "$wine" "$probe" endsession >"$out/gui-endsession.txt" &
probe_pid=$!
wait_for 50 visible '^重要提示：$' || fail "no confirmation for the end of the session"
question=$(window '^重要提示：$')
give_key "$question" n gone "$question" || fail "the confirmation did not close"
wait "$probe_pid" || fail "the end-of-session probe failed"
[ "$(tr -d '\r' <"$out/gui-endsession.txt")" = "refused running" ] ||
  fail "end of session while running: $(cat "$out/gui-endsession.txt")"
control 1003 | grep -q '^剩余：' || fail "the countdown is not shown: '$(control 1003)'"
shot gui-running
xdotool mousemove $((x + 266)) $((y + 11)) click 1
wait_for 30 reads 1009 开始 || fail "the stop did not take"

echo "-- dragging the strip by its background and by a label"
# drag FROM_X FROM_Y: presses there and moves the pointer 30 right, 20 down,
# in steps a user's hand would take.
drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  for i in 1 2 3 4 5; do
    sleep 0.15
    xdotool mousemove $(($1 + 6 * i)) $(($2 + 4 * i))
  done
  sleep 0.3
  xdotool mouseup 1
}
nx='' ny=''
for at in 49 56; do # between the mode box and the unit label; the unit label
  read -r x y _ _ < <(geometry "$strip")
  drag $((x + at)) $((y + 10))
  moved() { read -r nx ny _ _ < <(geometry "$strip") && [ "$nx $ny" = "$((x + 30)) $((y + 20))" ]; }
  wait_for 30 moved || fail "dragged from x $at: strip at $nx,$ny"
done
shot gui-dragged

echo "-- a logoff that another program cancels, while idle"
# The clock allows the end, then hears that the session goes on.
"$LAUNCHER" "$wine" "$probe" endsession cancelled >"$out/gui-endsession.txt" ||
  fail "the end-of-session probe failed"
[ "$(tr -d '\r' <"$out/gui-endsession.txt")" = "allowed running" ] ||
  fail "cancelled end of session: $(cat "$out/gui-endsession.txt")"
# The clock still runs once it has handled what came after: its tray icon
# hides and shows the strip. (A destruction queued by the logoff would run
# with the first of these and leave no strip to show.)
reads 1009 开始 || fail "after a cancelled logoff the start button reads '$(control 1009)'"
tray_double_click hidden || fail "after a cancelled logoff the strip is still shown"
tray_double_click visible '^Vemko闹钟$' || fail "after a cancelled logoff no strip comes back"
kill -0 "$app" 2>/dev/null || fail "the program ended with a logoff that was cancelled"

echo "-- a second start shows the running clock's strip and ends"
read -r x y _ _ < <(geometry "$strip")
tray_double_click hidden || fail "a double-click on the tray icon did not hide the strip"
"$LAUNCHER" "$wine" "$exe" >"$out/gui-second.log" 2>&1 &
second=$!
second_ended() { ! kill -0 "$second" 2>/dev/null; }
wait_for 300 second_ended || fail "the second start still runs after 30 s"
code=0
wait "$second" || code=$?
second=
[ "$code" -eq 0 ] || fail "the second start ended with code $code: $(cat "$out/gui-second.log")"
wait_for 50 visible '^Vemko闹钟$' || fail "the second start did not show the hidden strip"
strips=$(xdotool search --onlyvisible --name '^Vemko闹钟$' 2>/dev/null | wc -l)
[ "$strips" -eq 1 ] || fail "$strips strips after a second start"
[ "$(window '^Vemko闹钟$')" = "$strip" ] || fail "the strip shown is not the running clock's"
read -r x2 y2 _ _ < <(geometry "$strip")
[ "$x2 $y2" = "$x $y" ] || fail "the strip came back at $x2,$y2, not $x,$y"
kill -0 "$app" 2>/dev/null || fail "the running clock ended with the second start"
shot gui-second-start
echo "second start: exit code 0, one strip"

echo "-- the end of the session while idle"
"$LAUNCHER" "$wine" "$probe" endsession >"$out/gui-endsession.txt" ||
  fail "the end-of-session probe failed"
# The window is gone before WM_ENDSESSION returns: after that the system may
# end the process at any moment.
[ "$(tr -d '\r' <"$out/gui-endsession.txt")" = "allowed ended" ] ||
  fail "end of session while idle: $(cat "$out/gui-endsession.txt")"
# ended_with_0 WHAT: waits for the program to end and checks its exit code.
ended_with_0() {
  local code=0
  app_ended() { ! kill -0 "$app" 2>/dev/null; }
  wait_for 150 app_ended || fail "the program did not end after $1"
  wait "$app" || code=$?
  app=
  [ "$code" -eq 0 ] || fail "exit code $code after $1"
  visible '^Vemko闹钟$' && fail "the strip is still there after $1"
  echo "exit code 0 after $1"
}
ended_with_0 "the end of the session"

echo "-- a new start runs a clock again; a close request while idle"
start_in_background "$out/gui-vmkt-again.log" 600 visible '^Vemko闹钟$' -- "$wine" "$exe" ||
  { app=$STARTED; fail "the strip did not appear in a new start"; }
app=$STARTED
"$LAUNCHER" "$wine" "$probe" close
ended_with_0 "a close request while idle"
echo "gui test: passed"
