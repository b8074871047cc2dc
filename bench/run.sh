#!/usr/bin/env bash
# Every benchmark in one run, printed as Markdown tables on stdout (progress
# on stderr):
#
#   bash bench/run.sh [BUILD_DIR]          (default build-bench; the Windows
#                                           program goes to BUILD_DIR-win)
#
# Installs what is missing (through sudo when not run as root), builds the
# Linux and the Windows program and the benchmarks, then starts its own
# world in a temporary directory: Xvfb with a notification area, sound
# servers with a null sink (PulseAudio, and PipeWire with its pulse server), a
# Wine prefix, settings directories and, for the peers, a D-Bus session. Nothing of the user's is read or written. Everything
# it started is ended again by process id, and the directory removed.
#
# Takes about 40 minutes: the alarms run in real time, once on an idle
# machine and once with all cores but one kept busy, where the Qt program's
# countdown runs 10 minutes armed and 10 ringing, for the tail of its timer
# → repaint latency (600 ticks and 2400 flashes). Every figure that is
# judged is held against a floor measured in the same run: the least Qt,
# Xlib and Win32 programs doing what the strip does (bench/floor_*.cpp).
# JOBS (default 2) sets the build's parallelism; BENCH_PEERS (default
# "gnome-clocks,kalarm") the peers, empty for none; BENCH_PROGRAMS (default
# "qt,wine") which of the two programs are measured; BENCH_PARTS (default
# "sound,desktop,core") which parts run; BENCH_SOUND_SERVER (default
# "pulseaudio,pipewire") the sound servers the sound output is timed on, side
# by side. The programs on the desktop play through PulseAudio, or through
# PipeWire when it is the only server named. BENCH_SCHED_TRACE=FILE records
# the scheduler's events of the whole machine (perf sched) over the Qt
# program's long run into FILE, a few GB, and lists the latest repaints for
# `perf sched timehist -i FILE --time A,B`; the recording costs CPU time of
# its own, so a run that judges the targets goes without it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build-bench"}
jobs=${JOBS:-2}
peers=${BENCH_PEERS-gnome-clocks,kalarm}
only=${BENCH_PROGRAMS:-qt,wine}
sound_servers=${BENCH_SOUND_SERVER:-pulseaudio,pipewire}
for server in ${sound_servers//,/ }; do
  case $server in
  pulseaudio | pipewire) ;;
  *) echo "bench: BENCH_SOUND_SERVER names pulseaudio, pipewire or both, not $server" >&2; exit 2 ;;
  esac
done
desktop_sound=pulseaudio
[ "$sound_servers" = pipewire ] && desktop_sound=pipewire
# The test world: Xvfb, trayer, sound servers, buses and the Wine prefix.
# shellcheck source=../tests/lib/world.sh
source "$root/tests/lib/world.sh"
parts=${BENCH_PARTS:-sound,desktop,core}

say() { echo "bench: $*" >&2; }

# ---- packages -----------------------------------------------------------------

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
"$root/scripts/setup.sh" >&2
missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
apt_install() {
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install \
    -y -qq --no-install-recommends "$@" >/dev/null
}
need=$(missing libbenchmark-dev libxtst-dev libxdamage-dev python3 dbus-daemon)
if [ -n "${BENCH_SCHED_TRACE:-}" ]; then
  need=$(echo $need $(missing linux-perf))
fi
if [ -n "$need" ]; then
  say "installing $(echo $need)"
  "${sudo[@]}" apt-get -qq update
  # shellcheck disable=SC2086
  apt_install $need
fi
peer_packages=$(missing ${peers//,/ })
if [ -n "$peer_packages" ]; then
  say "installing the peers: $(echo $peer_packages)"
  # shellcheck disable=SC2086
  apt_install $peer_packages || say "the peers could not be installed; they are left out"
fi

# ---- building -----------------------------------------------------------------

say "building into $dir and $dir-win"
# Quiet when it works; the compiler's words when it does not.
quietly() {
  local out
  out=$("$@" 2>&1) || { echo "$out" | tail -n 40 >&2; say "failed: $*"; exit 1; }
}
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMKT_BENCH=ON -DVMKT_LINUX=ON \
  -DVMKT_TESTS=OFF >/dev/null
quietly cmake --build "$dir" -j "$jobs"
cmake -S "$root" -B "$dir-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVMKT_BENCH=ON -DVMKT_TESTS=OFF >/dev/null
quietly cmake --build "$dir-win" -j "$jobs"

# ---- the world ----------------------------------------------------------------

PIDS=()
world_begin bench
# Every process started from here on carries this mark, also those that leave
# their parent (the peers' helpers): the clean-up finds them by it.
export VMKT_BENCH_RUN=$T
marked() {
  local p
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" = $$ ] && continue
    tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qxF "VMKT_BENCH_RUN=$T" && echo "$p"
  done
}
cleanup() {
  set +e
  local p
  for p in $(marked); do kill "$p" 2>/dev/null; done
  world_wait 30 eval '[ -z "$(marked)" ]'
  for p in $(marked); do kill -KILL "$p" 2>/dev/null; done
  world_end
}
trap cleanup EXIT

export XDG_CONFIG_HOME=$T/config XDG_CONFIG_DIRS=$T/xdg XDG_DATA_HOME=$T/data \
  XDG_CACHE_HOME=$T/cache XDG_RUNTIME_DIR=$T/run HOME=$T/home
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The programs get no session bus (the peers get one of their own) and no
# system bus: nothing reaches the machine's power management.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-session-bus
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$T/no-system-bus
unset WAYLAND_DISPLAY QT_QPA_PLATFORM SESSION_MANAGER LC_ALL
export LANG=zh_CN.UTF-8

world_xvfb || exit 1
world_trayer || exit 1

start_sound_server "$desktop_sound" "$T/pulse" bench || exit 1
desktop_pulse=$PULSE_SERVER

say "preparing a Wine prefix"
world_wine_prefix "$T/wine" || exit 1

# The peers' own session buses, each marked (VMKT_BENCH_PEER) so that the
# peer, the bus and whatever the peer starts on it can be found and ended.
peer_buses=()
for peer in ${peers//,/ }; do
  VMKT_BENCH_PEER=$peer-${T##*/} world_bus session "bus-$peer" || exit 1
  peer_buses+=(--peer-bus "$peer=$BUS_ADDRESS")
done
export DBUS_SESSION_BUS_ADDRESS=unix:path=$T/no-session-bus

# ---- the benchmarks -----------------------------------------------------------

# What else takes CPU time on the machine: the five busiest processes over
# the last few seconds, outside this run.
others() {
  local a b
  a=$(mktemp) b=$(mktemp)
  busiest() {
    local p
    for p in /proc/[0-9]*; do
      read -r -a f <"$p/stat" 2>/dev/null || continue
      tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "VMKT_BENCH_RUN=$T" && continue
      echo "${p#/proc/} $((f[13] + f[14])) $(cat "$p/comm" 2>/dev/null)"
    done
  }
  busiest | LC_ALL=C sort >"$a"
  sleep 5
  busiest | LC_ALL=C sort >"$b"
  LC_ALL=C join "$a" "$b" | awk '{ d = $4 - $2; if (d > 0) print d, $3 }' | sort -rn | head -5 |
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%s%s %.1f %%", (NR > 1 ? ", " : ""), $2, 100 * $1 / hz / 5 }'
  rm -f "$a" "$b"
}

echo "# Vemko闹钟 benchmarks"
echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs ($(lscpu | sed -n 's/^Model name:\s*//p' |
  head -1)), load average at the start $(cut -d' ' -f1-3 /proc/loadavg)."
echo "Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6), $(wine --version 2>/dev/null)," \
  "PulseAudio $(pulseaudio --version | awk '{print $2}')," \
  "PipeWire $(pipewire --version 2>/dev/null | sed -n 's/^Linked with libpipewire //p'), Xvfb;" \
  "the programs on the desktop play through $desktop_sound."
echo "Busiest other processes at the start (share of a core over 5 s): $(others)."
echo

if [[ ",$parts," == *,sound,* ]]; then
  if [[ ",$only," == *,qt,* ]]; then
    say "the sound output on ${sound_servers//,/ and }"
    echo "## Sound"
    echo
    busy=$(nproc)
    echo "The Linux sound output (\`vmkt-bench-sound\`) on a null sink of each server, 10 rounds of" \
      "a steady tone and 铃声0 alternately, once idle and once with $busy threads spinning in the" \
      "same process; median / max, targets ≤ 30 ms. Each server runs in a folder of its own."
    echo
    echo "| server | load | play() → stream | play() → first sample | play(铃声0) → first sound, less its lead | stopAll() → last sample | stopAll() → stream removed | streams ran dry | sink latency |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|---|"
    # sound_row SERVER BUSY: the row of one run; a run that fails is a row saying
    # so, never the end of the benchmark.
    sound_row() {
      local out load=idle
      [ "$2" = 0 ] || load="$2 busy threads"
      out=$("$dir/bench/vmkt-bench-sound" 10 "$2" --row 2>&1) || true
      out=$(tail -n 1 <<<"$out")
      [[ $out == "|"* ]] || out="| $1 | $load | failed: $out | | | | | | |"
      echo "$out"
    }
    rows_idle=() rows_busy=()
    for server in ${sound_servers//,/ }; do
      if ! start_sound_server "$server" "$T/sound-$server" bench; then
        rows_idle+=("| $server | | could not be started | | | | | | |")
        continue
      fi
      rows_idle+=("$(sound_row "$server" 0)")
      rows_busy+=("$(sound_row "$server" "$busy")")
      stop_sound_server TERM
    done
    printf '%s\n' "${rows_idle[@]}" "${rows_busy[@]}"
    export PULSE_SERVER=$desktop_pulse
    echo
  fi
  if [[ ",$only," == *,wine,* ]]; then
    say "the Windows sound output under Wine (about 2 minutes)"
    echo "## Sound under Wine"
    echo
    "$dir/bench/vmkt-bench-sound-wine" "$dir-win/bench/vmkt-bench-sound-win.exe" 10 10
    echo
  fi
fi

if [[ ",$parts," == *,desktop,* ]]; then
  say "the programs on the desktop (about 35 minutes)"
  echo "## The programs on a desktop"
  echo
  "$dir/bench/vmkt-bench-write-clip" "$T/ring0.wav"
  programs=(--probe "$dir/bench/vmkt-bench-probe" --ring-wav "$T/ring0.wav")
  if [[ ",$only," == *,qt,* ]]; then
    programs+=(--vmkt "$dir/vmkt" --qt-timers "$dir/bench/vmkt-bench-timers-qt"
      --floor-qt "$dir/bench/vmkt-bench-floor-qt" --floor-x11 "$dir/bench/vmkt-bench-floor-x11"
      --floor-qt-start "$dir/bench/vmkt-bench-floor-qt-start")
  fi
  if [[ ",$only," == *,wine,* ]]; then
    programs+=(--wine-exe "$dir-win/vmkt.exe" --wine-floor "$dir-win/bench/vmkt-bench-floor-win.exe"
      --wine-start-floor "$dir-win/bench/vmkt-bench-start-floor-win.exe"
      --wine-timers "$dir-win/bench/vmkt-bench-timers-win.exe")
  fi
  if [ -n "${BENCH_SCHED_TRACE:-}" ]; then
    programs+=(--sched-trace "$BENCH_SCHED_TRACE")
  fi
  python3 -B "$root/bench/desktop.py" "${programs[@]}" --peers "$peers" "${peer_buses[@]}" \
    ${BENCH_DESKTOP_ARGS:-}
fi

if [[ ",$parts," == *,core,* ]]; then
  say "the core's own work"
  echo "## The core's own work per tick (Google Benchmark)"
  echo
  echo '```'
  "$dir/bench/vmkt-bench" --benchmark_min_time=0.2 2>&1
  echo '```'
  echo
fi
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg). Busiest other processes at" \
  "the end: $(others)."
