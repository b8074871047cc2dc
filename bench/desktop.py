#!/usr/bin/env python3
"""The real programs timed from outside, on the virtual desktop and sound
server that bench/run.sh starts: how exactly an alarm fires, how fast a
program starts, how much memory and CPU time it takes; the same for two
alarm clocks of the distribution as peers. Prints Markdown tables.

Everything is timed on CLOCK_MONOTONIC: Python's time.monotonic_ns() and the
probe's events (bench/probe.cpp) read the same clock.
"""

import argparse
import ctypes
import math
import os
import re
import shutil
import subprocess
import sys
import threading
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
MS = 1_000_000
S = 1_000_000_000

# The strip's controls, relative to its top-left corner (see app/model.cpp).
MODE_BOX = (24, 11)
HOUR, MINUTE, SECOND = (72, 11), (108, 11), (144, 11)
START = (266, 11)
CLOSE = (319, 12)
STRIP_NAME = "Vemko闹钟"


def now_ns():
    return time.monotonic_ns()


def sleep_until(ns):
    while True:
        left = ns - now_ns()
        if left <= 0:
            return
        time.sleep(min(left / S, 0.5))


def load():
    return os.getloadavg()[0]


def fmt(value, unit="ms", digits=1, sign=False):
    if value is None:
        return "–"
    return f"{value:{'+' if sign else ''}.{digits}f} {unit}".strip()


# ---- the probe ---------------------------------------------------------------


class Probe:
    """bench/probe.cpp: events of the desktop and the sound server."""

    def __init__(self, path):
        self.proc = subprocess.Popen(
            [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1
        )
        self.events = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        if not self.wait(lambda e: e["kind"] == "ready", 10):
            raise RuntimeError("the probe did not start")

    def _read(self):
        for line in self.proc.stdout:
            e = self._parse(line.rstrip("\n"))
            if e:
                with self.cond:
                    self.events.append(e)
                    self.cond.notify_all()

    @staticmethod
    def _parse(line):
        p = line.split(" ")
        kind = p[0]
        if kind == "map":
            w, h = (int(v) for v in p[4].split("x"))
            return dict(kind=kind, wid=p[1], ns=int(p[2]), override=p[3] == "1", w=w, h=h,
                        name=" ".join(p[5:]))
        if kind == "damage":
            x, y, w, h = (int(v) for v in p[3:7])
            return dict(kind=kind, wid=p[1], ns=int(p[2]), area=(x, y, w, h))
        if kind == "click":
            before, after = int(p[1]), int(p[2])
            return dict(kind=kind, ns=(before + after) // 2, spread=after - before)
        if kind == "now":
            return dict(kind=kind, ns=int(p[1]), real=int(p[2]))
        if kind in ("stream-new", "stream-removed"):
            return dict(kind=kind, index=int(p[1]), ns=int(p[2]))
        if kind in ("ready", "sound-on", "sound-off"):
            return dict(kind=kind, ns=int(p[1]))
        return None

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait(self, pred, timeout_s, start=0):
        """The first event from index start on that satisfies pred."""
        deadline = time.monotonic() + timeout_s
        with self.cond:
            i = start
            while True:
                while i < len(self.events):
                    if pred(self.events[i]):
                        return self.events[i]
                    i += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def mark(self):
        with self.cond:
            return len(self.events)

    def between(self, kind, t0, t1, wid=None):
        with self.cond:
            return [e for e in self.events
                    if e["kind"] == kind and t0 <= e["ns"] <= t1 and (wid is None or e["wid"] == wid)]

    def click(self):
        m = self.mark()
        self.send("click")
        return self.wait(lambda e: e["kind"] == "click", 10, m)

    def clocks(self):
        m = self.mark()
        self.send("now")
        return self.wait(lambda e: e["kind"] == "now", 10, m)

    def quit(self):
        try:
            self.send("quit")
            self.proc.wait(5)
        except Exception:
            self.proc.kill()


# ---- processes ---------------------------------------------------------------


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def rss_parts_kb(pid, image=None):
    """RSS split into the program's image, other mapped files (libraries,
    Wine's DLLs, fonts, locale data) and anonymous memory (heaps, stacks)."""
    parts = dict(image=0, files=0, anon=0)
    path = ""
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split()
                if re.match(r"^[0-9a-f]+-[0-9a-f]+$", head[0]):
                    path = head[5] if len(head) > 5 else ""
                elif head[0] == "Rss:":
                    kb = int(head[1])
                    if image and path.endswith(image):
                        parts["image"] += kb
                    elif path.startswith("/"):
                        parts["files"] += kb
                    else:
                        parts["anon"] += kb
    except OSError:
        return None
    return parts




class CpuSample:
    """At one instant: utime + stime of the process (ticks; threads that ended
    included), the run time of its live threads in ns (schedstat), its page
    faults, and how often its live threads went to sleep (each such sleep
    ends in a wake-up)."""

    def __init__(self, pid):
        self.ns = now_ns()
        self.ticks = None
        self.run_ns = 0
        self.minflt = self.majflt = 0
        self.sleeps = {}  # by thread
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            self.ticks = int(fields[11]) + int(fields[12])
            self.minflt, self.majflt = int(fields[7]), int(fields[9])
            for task in os.listdir(f"/proc/{pid}/task"):
                try:
                    with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                        self.run_ns += int(f.read().split()[0])
                    with open(f"/proc/{pid}/task/{task}/status") as f:
                        for line in f:
                            if line.startswith("voluntary_ctxt_switches:"):
                                self.sleeps[task] = int(line.split()[1])
                except OSError:
                    pass
        except OSError:
            pass


def cpu_share(a, b):
    """(percent of a core from utime + stime, the same from schedstat, span s)."""
    if a is None or b is None or a.ticks is None or b.ticks is None:
        return None
    span = (b.ns - a.ns) / S
    ticks = (b.ticks - a.ticks) / CLK_TCK
    return (100 * ticks / span, 100 * (b.run_ns - a.run_ns) / S / span, span)


def wakeups_per_minute(a, b):
    """The wake-ups between two samples, per minute: of the threads alive at
    the second, those that started meanwhile with all of theirs (a thread
    that came and went in between is not seen)."""
    if a is None or b is None or a.ticks is None or b.ticks is None:
        return None
    woken = sum(n - a.sleeps.get(task, 0) for task, n in b.sleeps.items())
    return woken * 60 / ((b.ns - a.ns) / S)


def fmt_cpu(share):
    if share is None:
        return "–"
    stat, sched, span = share
    return f"{stat:.3f} % ({sched:.3f} %)"


def processes_with_env(name, value):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
            with open(f"/proc/{entry}/comm") as f:
                comm = f.read().strip()
        except OSError:
            continue
        if f"{name}={value}".encode() in env:
            found.append((int(entry), comm))
    return found


def wine_processes(prefix):
    return processes_with_env("WINEPREFIX", prefix)


def end_processes_with_env(name, value):
    """Ends every process started with NAME=VALUE in its environment: a peer
    and the helpers it started (its session bus, its services)."""
    for _ in range(3):
        found = processes_with_env(name, value)
        if not found:
            return
        for pid, _ in found:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        time.sleep(1.0)


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=20)


def window_pid(wid):
    out = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID"], capture_output=True, text=True)
    m = re.search(r"= (\d+)", out.stdout)
    return int(m.group(1)) if m else None


class _IoVec(ctypes.Structure):
    _fields_ = [("base", ctypes.c_void_p), ("len", ctypes.c_size_t)]


def page_out(pid):
    """What the kernel's page-out of cold memory does to a program left alone
    for hours, at once: process_madvise(MADV_PAGEOUT) over every file the
    process maps (its code, its constant data, the libraries it alone uses;
    pages that other processes map as well stay). Without swap, anonymous
    memory stays where it is. Gives the bytes advised, or None."""
    libc = ctypes.CDLL(None, use_errno=True)
    sys_process_madvise, madv_pageout = 440, 21  # x86-64
    ranges = []
    try:
        with open(f"/proc/{pid}/maps") as f:
            for line in f:
                p = line.split()
                if len(p) >= 6 and p[5].startswith("/"):
                    a, b = (int(x, 16) for x in p[0].split("-"))
                    ranges.append((a, b - a))
        fd = os.pidfd_open(pid)
    except OSError:
        return None
    advised = 0
    try:
        for i in range(0, len(ranges), 512):
            chunk = ranges[i:i + 512]
            vec = (_IoVec * len(chunk))(*[_IoVec(a, n) for a, n in chunk])
            r = libc.syscall(sys_process_madvise, fd, vec, len(chunk), madv_pageout, 0)
            if r < 0:
                return None
            advised += r
    finally:
        os.close(fd)
    return advised


def armed_timer_dues(pid):
    """The instants the process's armed timerfds fall due next, on
    CLOCK_MONOTONIC: the kernel shows each one's time left in its fdinfo. A
    program whose timers are re-armed on a grid (the Qt program, the floors)
    ticks at that instant + k × the period."""
    dues = []
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return dues
    for fd in fds:
        try:
            if "timerfd" not in os.readlink(f"/proc/{pid}/fd/{fd}"):
                continue
            before = now_ns()
            with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                info = f.read()
            after = now_ns()
        except OSError:
            continue
        clock = re.search(r"clockid:\s*(\d+)", info)
        left = re.search(r"it_value:\s*\((\d+),\s*(\d+)\)", info)
        if clock and clock.group(1) == "1" and left:
            ns = int(left.group(1)) * S + int(left.group(2))
            if ns:
                dues.append((before + after) // 2 + ns)
    return dues


def tick_latencies(paints, due_ns, period_ns=S):
    """Each repaint's distance after the last instant due + k × period
    before it: the tick → repaint latency, in ms."""
    return [((t - due_ns) % period_ns) / MS for t in paints]


def percentile(values, q):
    """The nearest-rank percentile: of 59 ticks, the 99th is the worst."""
    if not values:
        return None
    v = sorted(values)
    return v[max(0, math.ceil(q / 100 * len(v)) - 1)]


# Where the status label stands in every strip, the floors' too.
STATUS_LABEL = (52, 1, 128, 20)


def on_label(events):
    """The damage that touches the status label: a tick or a flash, not a
    button redrawn as the pointer or the focus leaves it."""
    lx, ly, lw, lh = STATUS_LABEL
    return [e for e in events if "area" not in e
            or (e["area"][0] < lx + lw and lx < e["area"][0] + e["area"][2]
                and e["area"][1] < ly + lh and ly < e["area"][1] + e["area"][3])]


def clusters(events, gap_ns=100 * MS):
    """The first event of each burst: a repaint is several damage events."""
    firsts = []
    last = None
    for e in events:
        if last is None or e["ns"] - last > gap_ns:
            firsts.append(e["ns"])
        last = e["ns"]
    return firsts


def drift(errors):
    """How far the ticks wander from first to last: the median of the slopes
    between every two ticks (Theil and Sen), times the run. A single late
    tick, which a least-squares line would tilt towards, does not count."""
    n = len(errors)
    if n < 3:
        return None
    slopes = sorted((errors[j] - errors[i]) / (j - i) for i in range(n) for j in range(i + 1, n))
    m = len(slopes)
    median = slopes[m // 2] if m % 2 else (slopes[m // 2 - 1] + slopes[m // 2]) / 2
    return median * (n - 1)


def tick_errors(times, origin, period_ns):
    """Each time's distance from the nearest instant origin + k * period."""
    errors = []
    for t in times:
        k = round((t - origin) / period_ns)
        if k >= 1:
            errors.append((t - origin - k * period_ns) / MS)
    return errors


# ---- driving a program -------------------------------------------------------


class Program:
    def __init__(self, label, argv, env, probe, wine_prefix=None, image=None, name=STRIP_NAME,
                 size=(333, 22)):
        self.label = label
        self.name = name
        self.size = size
        self.argv = argv
        self.env = env
        self.probe = probe
        self.wine_prefix = wine_prefix
        self.image = image
        self.proc = None
        self.pid = None
        self.wid = None
        self.x = self.y = 0

    def start(self):
        """Starts the program; gives the milliseconds to the strip mapped."""
        m = self.probe.mark()
        t0 = now_ns()
        self.proc = subprocess.Popen(self.argv, env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        mapped = self.probe.wait(lambda e: e["kind"] == "map" and e["name"] == self.name
                                 and (self.size is None or (e["w"], e["h"]) == self.size), 60, m)
        if not mapped:
            raise RuntimeError(f"{self.label}: its window never appeared")
        self.wid = mapped["wid"]
        self.pid = window_pid(self.wid) or self.proc.pid
        out = subprocess.run(["xwininfo", "-id", self.wid], capture_output=True, text=True).stdout
        self.x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", out).group(1))
        self.y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", out).group(1))
        return (mapped["ns"] - t0) / MS

    def at(self, spot):
        return self.x + spot[0], self.y + spot[1]

    def click_at(self, spot):
        x, y = self.at(spot)
        xdo("mousemove", x, y)
        time.sleep(0.1)
        xdo("click", 1)
        time.sleep(0.15)

    def set_field(self, spot, value):
        self.click_at(spot)
        xdo("key", "Home", "shift+End")
        time.sleep(0.05)
        xdo("type", "--delay", 30, str(value))
        time.sleep(0.15)

    def choose_mode(self, index):
        """Picks the mode by its place in the list (0 倒计, 1 指定, 2 整点),
        whichever the stored settings left chosen."""
        self.click_at(MODE_BOX)
        time.sleep(0.6)
        for key in ["Up"] * 3 + ["Down"] * index:
            xdo("key", key)
            time.sleep(0.2)
        xdo("key", "Return")
        time.sleep(0.6)

    def point_at_start(self):
        x, y = self.at(START)
        self.probe.send(f"move {x} {y}")
        # Entering the button plays a click of its own: let it end.
        time.sleep(0.8)

    def click_start(self):
        """Clicks the start button and takes the pointer off the strip, as a
        user would: while the pointer rests on a button, the tooltip control
        checks every 100 ms whether it has left, and Wine's mouse tracking
        every 400 ms, which the floor, with no button, does not pay."""
        self.point_at_start()
        c = self.probe.click()
        time.sleep(0.1)
        self.probe.send("move 300 400")
        return c

    def close(self):
        """The close button of an idle strip ends the program."""
        self.click_at(CLOSE)
        xdo("mousemove", 300, 400)
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.terminate()
            self.proc.wait(10)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def first_paint(probe, wid, click_ns):
    """The strip's first repaint after a click, its answer to it (ns), or
    None."""
    first = probe.between("damage", click_ns - 5 * MS, click_ns + 300 * MS, wid)
    return first[0]["ns"] if first else None


def wait_firing(probe, click, timeout_s):
    """The alarm's playback stream and its first sound: the first after the
    click's own sound."""
    after = click["ns"] + 500 * MS
    stream = probe.wait(lambda e: e["kind"] == "stream-new" and e["ns"] > after, timeout_s)
    sound = None
    if stream:
        sound = probe.wait(lambda e: e["kind"] == "sound-on" and e["ns"] >= stream["ns"], 5)
    return stream, sound


def countdown(prog, seconds, during=None):
    """One countdown started by a click; gives its figures. during(click) runs
    while it is armed."""
    p = prog.probe
    prog.set_field(HOUR, 0)
    prog.set_field(MINUTE, seconds // 60)
    prog.set_field(SECOND, seconds % 60)
    c = prog.click_start()
    if during:
        during(c)
    stream, sound = wait_firing(p, c, seconds + 15)
    r = dict(seconds=seconds, load=load(), click=c, stream=stream, sound=sound)
    if stream:
        r["to_stream"] = (stream["ns"] - c["ns"]) / MS - seconds * 1000
        if abs(r["to_stream"]) > 900:
            r["note"] = "fired at the wrong second: the fields were not taken"
    if sound:
        r["to_sound"] = (sound["ns"] - c["ns"]) / MS - seconds * 1000
    # The status label shows the time left at every tick, and the alarm text
    # at the firing: one repaint each.
    due = c["ns"] + seconds * S
    first = first_paint(p, prog.wid, c["ns"])
    if first is not None:
        r["to_first_paint"] = (first - c["ns"]) / MS
    paints = clusters(on_label(p.between("damage", c["ns"] + 300 * MS, due + 200 * MS, prog.wid)))
    ticks = [t for t in paints if t < due - 500 * MS]
    r["tick_paints"] = ticks
    r["tick_errors"] = tick_errors(ticks, c["ns"], S)
    firing = [t for t in paints if abs(t - due) < 200 * MS]
    if firing:
        r["to_paint"] = (firing[0] - due) / MS
        if first is not None:
            # From the program's own first answer to the click to the firing:
            # the way in of the click and the way out of a repaint cancel.
            r["own"] = (firing[0] - first) / MS - seconds * 1000
    return r


def stop_ringing(prog, ring):
    """Stops a ringing alarm with the button; gives ms to its stream's end
    (None when the sound had already rung out)."""
    p = prog.probe
    index = ring["stream"]["index"] if ring.get("stream") else None
    ended = p.wait(lambda e: e["kind"] == "stream-removed" and e["index"] == index, 0)
    c = prog.click_start()
    if ended:
        return None
    gone = p.wait(lambda e: e["kind"] == "stream-removed" and e["index"] == index
                  and e["ns"] >= c["ns"] - 5 * MS, 10)
    return (gone["ns"] - c["ns"]) / MS if gone else None


def specified(prog, lead_s=4):
    """指定: the fields set to a wall-clock second a few seconds ahead, the
    start clicked; gives the figures of the firing."""
    p = prog.probe
    for _ in range(3):
        clocks = p.clocks()
        target = math.floor(clocks["real"] / S) + lead_s
        target_mono = clocks["ns"] + target * S - clocks["real"]
        t = time.localtime(target)
        prog.set_field(HOUR, t.tm_hour)
        prog.set_field(MINUTE, t.tm_min)
        prog.set_field(SECOND, t.tm_sec)
        if now_ns() < target_mono - 1500 * MS:
            break
    c = prog.click_start()
    stream, sound = wait_firing(p, c, lead_s + 5)
    r = dict(load=load(), click=c, stream=stream, sound=sound, target=target_mono)
    # The 1 s timer ticks at the click + k s (and the ms or so the click takes
    # into the program): the first tick at or after the set second compares it.
    # A tick due within a few ms of the second's start may come just before
    # it, and then the next one fires: such runs are marked.
    k = max(1, math.ceil((target_mono - c["ns"]) / S))
    r["predicted"] = (c["ns"] + k * S - target_mono) / MS
    r["boundary"] = r["predicted"] < 5
    # The program's first repaint after the click (the start button's new
    # caption): under Wine the click takes some 10 ms to reach the program,
    # which moves its 1 s grid as much.
    first = first_paint(p, prog.wid, c["ns"])
    if first is not None:
        r["to_first_paint"] = (first - c["ns"]) / MS
    if stream:
        r["latency"] = (stream["ns"] - target_mono) / MS
        r["vs_predicted"] = r["latency"] - r["predicted"]
    if sound:
        r["sound_latency"] = (sound["ns"] - target_mono) / MS
    return r




# ---- floors -------------------------------------------------------------------


class Floor(Program):
    """A floor (bench/floor_*.cpp): the least program of its kind showing a
    strip whose one label counts down from a click, then flashes."""

    def __init__(self, label, argv, env, probe, name, kind, wine_prefix=None):
        super().__init__(label, argv, env, probe, wine_prefix, name=name)
        self.kind = kind  # the program it is the floor of: "qt" or "wine"
        self.click = None

    def start_counting(self):
        """Clicks the strip (off its label), which starts the countdown."""
        self.probe.send(f"move {self.x + 20} {self.y + 11}")
        time.sleep(0.15)
        self.click = self.probe.click()
        self.probe.send("move 300 400")
        return self.click


def repaint_figures(probe, wid, click_ns, seconds, flash_s):
    """From the damage of one strip counting down `seconds` from a click and
    then flashing: each tick's repaint against click + k s (the tick → repaint
    latency, the click's way in included, as for every program here), and
    the flashes against the firing's repaint + k × 250 ms."""
    due = click_ns + seconds * S
    paints = clusters(on_label(probe.between("damage", click_ns + 300 * MS, due + 200 * MS, wid)))
    ticks = [t for t in paints if t < due - 500 * MS]
    r = dict(tick_paints=ticks, tick_errors=tick_errors(ticks, click_ns, S))
    first = first_paint(probe, wid, click_ns)
    if first is not None:
        r["to_first_paint"] = (first - click_ns) / MS
    firing = [t for t in paints if abs(t - due) < 200 * MS]
    if firing and flash_s:
        flashes = clusters(on_label(probe.between("damage", firing[0], firing[0] + flash_s * S,
                                                  wid)))
        r["flash_paints"] = flashes[1:]
        r["flash_errors"] = tick_errors(flashes[1:], flashes[0], 250 * MS)
    return r


# ---- driving a program through its measurements -------------------------------


def program_phase(prog, ring_s, armed_s, floors=(), log=print, loaded=False, sched_trace=None):
    """Starts (three, or one when loaded), footprint, a long countdown armed and
    ringing with the floors counting down beside it, then (not loaded) a warm
    and a cold 10 s countdown, and three 指定 alarms. With sched_trace, a
    file, the scheduler's events of the whole machine over the long countdown
    and its ringing go there (perf sched, on the monotonic clock)."""
    res = dict(label=prog.label, load_start=load(), loaded=loaded)
    starts = []
    for i in range(1 if loaded else 3):
        starts.append(prog.start())
        log(f"  start {i + 1}: {starts[-1]:.0f} ms")
        if i < 2 and not loaded:
            time.sleep(1.5)
            prog.close()
            time.sleep(1.0)
    res["starts"] = starts
    res["floors"] = {}
    for f in floors:
        res["floors"][f.label] = dict(start=f.start(), kind=f.kind)
        log(f"  {f.label}: mapped after {res['floors'][f.label]['start']:.0f} ms")
    time.sleep(2.0)
    res["pid"] = prog.pid
    res["rss_start"] = rss_kb(prog.pid)
    res["parts_start"] = rss_parts_kb(prog.pid, prog.image)
    p = prog.probe
    p.send(f"damage {prog.wid}")
    for f in floors:
        p.send(f"damage {f.wid}")
    # The settings may hold another mode from an earlier run.
    prog.choose_mode(0)

    def pids():
        found = {"prog": prog.pid}
        if prog.wine_prefix:
            for pid, comm in wine_processes(prog.wine_prefix):
                if comm.startswith("wineserver"):
                    found["wineserver"] = pid
        for f in floors:
            found[f.label] = f.pid
        return found

    def sample():
        return {k: CpuSample(v) for k, v in pids().items()}

    samples = {}

    def armed(c):
        # The floors start counting a third and two thirds of a second after
        # the program, so that no two strips repaint at the same instant.
        for i, f in enumerate(floors):
            sleep_until(c["ns"] + (i + 1) * S // (len(floors) + 1))
            f.start_counting()
        # Between two ticks, so that reading the processes disturbs none.
        sleep_until(c["ns"] + 2 * S + S // 6)
        # Where the countdowns' timers stand: each tick's due instant, for the
        # latency from it to the repaint. Only timerfds show it; Wine's timers
        # live in wineserver.
        if not prog.wine_prefix:
            dues = armed_timer_dues(prog.pid)
            if len(dues) == 1:
                res["timer_due"] = dues[0]
        for f in floors:
            dues = armed_timer_dues(f.pid) if f.kind == "qt" else []
            if len(dues) == 1:
                res["floors"][f.label]["timer_due"] = dues[0]
        samples["armed0"] = sample()
        sleep_until(c["ns"] + (armed_s - 1) * S + S // 6)
        samples["armed1"] = sample()
        res["rss_armed"] = rss_kb(prog.pid)
        res["parts_armed"] = rss_parts_kb(prog.pid, prog.image)
        for f in floors:
            res["floors"][f.label]["rss_armed"] = rss_kb(f.pid)
            res["floors"][f.label]["parts_armed"] = rss_parts_kb(f.pid, None)
        if prog.wine_prefix:
            skip = {prog.pid} | {f.pid for f in floors}
            support = [(pid, comm) for pid, comm in wine_processes(prog.wine_prefix)
                       if pid not in skip and re.search(r"\.exe$|^wine", comm)]
            res["wine_support"] = [(comm, rss_kb(pid) or 0) for pid, comm in support]

    log(f"  countdown of {armed_s} s, then {ring_s} s ringing, floors beside it")
    tracer = None
    if sched_trace:
        tracer = subprocess.Popen(["perf", "record", "-a", "-k", "CLOCK_MONOTONIC",
                                   "-e", "sched:sched_switch", "-e", "sched:sched_waking",
                                   "-e", "sched:sched_wakeup", "-o", sched_trace],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    long_run = countdown(prog, armed_s, armed)
    res["cpu_armed"] = {k: cpu_share(samples["armed0"].get(k), samples["armed1"].get(k))
                        for k in samples.get("armed0", {})}
    res["faults_armed"] = {k: (samples["armed1"][k].majflt - samples["armed0"][k].majflt)
                           for k in samples.get("armed0", {}) if k in samples["armed1"]}
    if long_run.get("stream"):
        fire = long_run["stream"]["ns"]
        # The CPU time of ringing over its first minute at most: the sound
        # ends by itself after the ring length (180 s).
        cpu_ring_s = min(ring_s, 60)
        # Between two flashes.
        sleep_until(fire + 1 * S + S // 8)
        r0 = sample()
        # The flash timer's instants: the ring monitor's 1 s timer started
        # with it, so either armed timerfd gives the 250 ms grid.
        if not prog.wine_prefix:
            dues = armed_timer_dues(prog.pid)
            if dues:
                res["flash_due"] = dues[0]
        for f in floors:
            dues = armed_timer_dues(f.pid) if f.kind == "qt" else []
            if dues:
                res["floors"][f.label]["flash_due"] = dues[0]
        sleep_until(fire + (cpu_ring_s - 1) * S + S // 8)
        r1 = sample()
        res["cpu_ringing"] = {k: cpu_share(r0.get(k), r1.get(k)) for k in r0}
        res["rss_ringing"] = rss_kb(prog.pid)
        res["parts_ringing"] = rss_parts_kb(prog.pid, prog.image)
        # The flashing: a repaint every 250 ms from the firing's repaint on.
        sleep_until(fire + ring_s * S)
        paints = clusters(on_label(p.between("damage", fire - 100 * MS, fire + ring_s * S,
                                             prog.wid)))
        if paints:
            res["flash_paints"] = paints[1:]
            res["flash_errors"] = tick_errors(paints[1:], paints[0], 250 * MS)
        long_run["stop"] = stop_ringing(prog, long_run)
    # The floors flash for as long as the program rang.
    if floors:
        sleep_until(max(f.click["ns"] for f in floors if f.click) + (armed_s + ring_s) * S
                    + 500 * MS)
    if tracer:
        tracer.send_signal(2)
        tracer.wait()
        res["sched_trace"] = sched_trace
    for f in floors:
        if f.click:
            res["floors"][f.label].update(
                repaint_figures(p, f.wid, f.click["ns"], armed_s, ring_s))
        f.kill()
    res["runs"] = [long_run]
    if not loaded:
        for cold in (False, True):
            log(f"  countdown of 10 s{', its memory paged out 4 s before' if cold else ''}")
            time.sleep(1.0)
            taken = {}

            def page_out_before(c):
                sleep_until(c["ns"] + 6 * S)
                taken["before"] = CpuSample(prog.pid)
                taken["advised"] = page_out(prog.pid)

            r = countdown(prog, 10, page_out_before if cold else None)
            r["cold"] = cold
            if cold and r.get("stream"):
                sleep_until(r["stream"]["ns"] + S)
                r["majflt"] = CpuSample(prog.pid).majflt - taken["before"].majflt
                r["advised"] = taken["advised"]
            if r.get("stream"):
                time.sleep(1.0)
                r["stop"] = stop_ringing(prog, r)
            res["runs"].append(r)
    log("  指定 three times")
    time.sleep(1.0)
    prog.choose_mode(1)
    res["specified"] = []
    for _ in range(3):
        r = specified(prog)
        res["specified"].append(r)
        if r.get("stream"):
            time.sleep(1.0)
            stop_ringing(prog, r)
        time.sleep(0.5)
    time.sleep(1.0)
    prog.close()
    res["exit"] = prog.proc.returncode
    res["load_end"] = load()
    return res


class Busy:
    """Keeps all cores but one busy, as a compile would: one spinning process
    per other core, at the normal priority."""

    def __init__(self):
        self.procs = []

    def __enter__(self):
        for _ in range(max(1, (os.cpu_count() or 2) - 1)):
            self.procs.append(subprocess.Popen([sys.executable, "-c", "while True: pass"]))
        time.sleep(1.0)
        return self

    def __exit__(self, *exc):
        for proc in self.procs:
            proc.kill()
            proc.wait()


# ---- idle: CPU time, memory and wake-ups beside the peers ---------------------


def idle_phase(entries, probe, idle_s, log=print):
    """Starts every entry (label, argv, window name or None for the first big
    window, the marker its helpers can be found by, environment), lets each
    settle, then measures CPU time, memory and wake-ups over idle_s seconds
    with nothing armed."""
    res = []
    running = []
    for label, argv, name, marker, proc_env in entries:
        m = probe.mark()
        t0 = now_ns()
        proc = subprocess.Popen(argv, env=proc_env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        if name:
            mapped = probe.wait(lambda e: e["kind"] == "map" and e["name"] == name, 60, m)
        else:
            mapped = probe.wait(lambda e: e["kind"] == "map" and not e["override"]
                                and e["w"] > 50 and e["h"] > 50, 60, m)
        r = dict(label=label, load=load(), marker=marker)
        if mapped:
            r["start"] = (mapped["ns"] - t0) / MS
            r["pid"] = window_pid(mapped["wid"]) or proc.pid
            log(f"  {label}: mapped after {r['start']:.0f} ms")
        else:
            log(f"  {label}: no window within 60 s")
        res.append(r)
        running.append(proc)
        time.sleep(3.0)
    time.sleep(5.0)
    for r in res:
        if r.get("pid"):
            r["rss_start"] = rss_kb(r["pid"])
            r["cpu0"] = CpuSample(r["pid"])
    sleep_until(now_ns() + idle_s * S)
    for r in res:
        if r.get("pid"):
            r["rss_idle"] = rss_kb(r["pid"])
            end = CpuSample(r["pid"])
            r["cpu_idle"] = cpu_share(r["cpu0"], end)
            r["wakeups"] = wakeups_per_minute(r["cpu0"], end)
    return res, running


def end_idle(res, running):
    for proc in running:
        proc.terminate()
    for proc in running:
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
    for r in res:
        if r.get("marker"):
            end_processes_with_env("VMKT_BENCH_PEER", r["marker"])


def session_bus(env, name, marker):
    """A D-Bus session bus of a peer's own; gives the peer's environment,
    marked so that the peer, the bus and whatever the peer starts on it can be
    found and ended."""
    peer_env = dict(env, VMKT_BENCH_PEER=marker)
    path = os.path.join(env.get("XDG_RUNTIME_DIR") or "/tmp", f"bus-{name}")
    subprocess.run(["dbus-daemon", "--session", "--fork", "--nopidfile",
                    f"--address=unix:path={path}"], env=peer_env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30)
    peer_env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={path}"
    return peer_env


def prepare_kalarm(env):
    """KAlarm keeps its alarms in calendar files it lists in kalarmresources.
    Without that list it first asks Akonadi for calendars to take over, which
    never answers here (its database refuses to run as root), and takes no
    alarm meanwhile: so the list is written beforehand."""
    config = env.get("XDG_CONFIG_HOME") or os.path.join(env["HOME"], ".config")
    data = os.path.join(env.get("XDG_DATA_HOME") or os.path.join(env["HOME"], ".local/share"),
                        "kalarm")
    os.makedirs(config, exist_ok=True)
    os.makedirs(data, exist_ok=True)
    groups = ["[General]\nLastId=3\n"]
    for i, (kind, file) in enumerate((("Active", "calendar.ics"), ("Archived", "expired.ics"),
                                      ("Template", "template.ics")), 1):
        groups.append(f"[Resource_{i}]\nAlarmTypes={kind}\nEnabled={kind}\nId={i}\n"
                      f"Name={kind}\nPath={os.path.join(data, file)}\nStandard={kind}\n"
                      f"Type=File\n")
    with open(os.path.join(config, "kalarmresources"), "w") as f:
        f.write("\n".join(groups))


def kalarm_schedule(at_real_s):
    """The time argument for KAlarm: it sets alarms to the minute."""
    return time.strftime("%H:%M", time.localtime(at_real_s))


def peer_ring(probe, due_mono, timeout_s):
    """A peer's alarm due at due_mono: its playback stream and first sound."""
    after = due_mono - 5 * S
    stream = probe.wait(lambda e: e["kind"] == "stream-new" and e["ns"] > after,
                        (due_mono - now_ns()) / S + timeout_s)
    r = dict(load=load())
    if stream:
        r["to_stream"] = (stream["ns"] - due_mono) / MS
        sound = probe.wait(lambda e: e["kind"] == "sound-on" and e["ns"] >= stream["ns"], 10)
        if sound:
            r["to_sound"] = (sound["ns"] - due_mono) / MS
    return r


# ---- tables ------------------------------------------------------------------


def mb(kb):
    return "–" if kb is None else f"{kb / 1024:.1f} MB"


def verdict(ok):
    return "met" if ok else "**missed**"


def sched_cpu(share):
    """The share of a core from schedstat (exact to the ns), or None."""
    return None if share is None else share[1]


def latencies(run, due, flashes=None, flash_due=None):
    """A strip's timer → repaint latencies: from each tick's due instant where
    its timer could be read, and so from each flash's, otherwise from click +
    k s (marked "from the click": the program's answer to the click is then
    in every figure). `flashes` holds the flash repaints."""
    if due is not None and run.get("tick_paints"):
        values = tick_latencies(run["tick_paints"], due)
        if flash_due is not None and flashes:
            values += tick_latencies(flashes, flash_due, 250 * MS)
        return values, ""
    return run.get("tick_errors") or [], " from the click"


def program_latencies(res):
    return latencies(res["runs"][0], res.get("timer_due"), res.get("flash_paints"),
                     res.get("flash_due"))


def floor_latencies(f):
    return latencies(f, f.get("timer_due"), f.get("flash_paints"), f.get("flash_due"))


def ticks_cell(values, basis):
    if not values:
        return "–"
    return (f"{percentile(values, 50):.2f} / {percentile(values, 99):.2f} / "
            f"{percentile(values, 99.9):.2f} / {max(values, key=abs):.2f} ms ({len(values)}){basis}")


def flash_cell(errors):
    if not errors:
        return "–"
    return f"{sum(1 for x in errors if abs(x) > 5)} of {len(errors)}"


def reference_floor(res):
    """The floor a program is held against: the least program of its own
    toolkit (the first floor of its run)."""
    return next(iter(res.get("floors", {}).items()), (None, None))


def print_floors(results):
    print("### Against the floors, in the same run\n")
    print("Each program's long countdown ran with its floors counting down beside it")
    print("(started by a click a third of a second apart), so that all of them met the")
    print("same machine at the same time. CPU: the run time of the process's threads")
    print("(schedstat) over the armed minute and over the ringing minute. Timer → repaint:")
    print("from the instant the label's timer fell due (read from the timerfd's fdinfo)")
    print("to the X server's damage of the label, over the armed countdown's ticks and the")
    print("flashes of its ringing (median / 99th / 99.9th percentile / worst, and how many;")
    print("nearest rank, so over fewer than 1000 samples the 99.9th is the worst).")
    print("The Qt and Win32 floors ring as the program does: they flash the same label")
    print("and loop 铃声0 for the first 180 s, in a stream of the same buffer (Qt) or")
    print("with PlaySoundW (Win32); the Xlib floor only flashes. CPU ringing: over the")
    print("first minute of the ringing.")
    print("Under Wine the timers live in wineserver: there it counts the ticks from")
    print("click + k s. Click → first repaint: how soon the strip answered the click.")
    print("Flashes: repaints at 250 ms against the firing's repaint + k × 250 ms.\n")
    print("| run | program | CPU armed | CPU ringing (flashing) | click → first repaint"
          " | timer → repaint: median / p99 / p99.9 / worst | flashes with an error over 5 ms"
          " | RSS armed | start → mapped |")
    print("|---|---|---:|---:|---:|---|---:|---:|---:|")
    for res in results:
        run = "other core busy" if res["loaded"] else "idle"
        long = res["runs"][0]
        cpu_a = sched_cpu(res.get("cpu_armed", {}).get("prog"))
        cpu_r = sched_cpu(res.get("cpu_ringing", {}).get("prog"))
        print(f"| {run} | {res['label']} | {fmt(cpu_a, '%', 3)} | {fmt(cpu_r, '%', 3)} | "
              f"{fmt(long.get('to_first_paint'))} | "
              f"{ticks_cell(*program_latencies(res))} | {flash_cell(res.get('flash_errors'))} | "
              f"{mb(res.get('rss_armed'))} | {res['starts'][-1]:.0f} ms |")
        for label, f in res.get("floors", {}).items():
            cpu_a = sched_cpu(res.get("cpu_armed", {}).get(label))
            cpu_r = sched_cpu(res.get("cpu_ringing", {}).get(label))
            print(f"| {run} | – {label} | {fmt(cpu_a, '%', 3)} | {fmt(cpu_r, '%', 3)} | "
                  f"{fmt(f.get('to_first_paint'))} | {ticks_cell(*floor_latencies(f))} | {flash_cell(f.get('flash_errors'))} | "
                  f"{mb(f.get('rss_armed'))} | {f['start']:.0f} ms |")
    print()
    print("The targets, each against the floor of the program's own toolkit in the same")
    print("run: armed CPU at most 1.5 × the floor's (1.25 × for the Windows program),")
    print("CPU while ringing at most 1.5 × the ringing floor's (under Wine the program's")
    print("process against the floor's; wineserver serves both at once), the timer → repaint p99.9 at")
    print("most 2 × the floor's (the p99 beside it), no more flashes with an error over")
    print("5 ms than the floor.\n")
    print("| run | program | against | CPU armed ≤ target × floor | CPU ringing ≤ 1.5 × floor"
          " | timer → repaint p99 | p99.9 ≤ 2 × floor's"
          " | flash errors over 5 ms ≤ floor's | RSS beyond the floor |")
    print("|---|---|---|---|---|---|---|---|---:|")
    for res in results:
        label, f = reference_floor(res)
        if not f:
            continue
        run = "other core busy" if res["loaded"] else "idle"
        cells = []
        armed_target = 1.25 if f.get("kind") == "wine" else 1.5
        a, b = sched_cpu(res.get("cpu_armed", {}).get("prog")), sched_cpu(
            res.get("cpu_armed", {}).get(label))
        cells.append("–" if a is None or not b else
                     f"{a:.3f} / {b:.3f} % = {a / b:.2f} ×: {verdict(a <= armed_target * b)}")
        ring = res.get("cpu_ringing", {})
        a, b = sched_cpu(ring.get("prog")), sched_cpu(ring.get(label))
        server = sched_cpu(ring.get("wineserver"))
        cells.append("–" if a is None or not b else
                     f"{a:.3f} / {b:.3f} % = {a / b:.2f} ×: {verdict(a <= 1.5 * b)}"
                     + (f" (wineserver, serving both: {server:.3f} %)" if server is not None
                        else ""))
        mine, basis = program_latencies(res)
        theirs, their_basis = floor_latencies(f)
        for q, target in ((99, None), (99.9, 2)):
            a = percentile([abs(e) for e in mine], q)
            b = percentile([abs(e) for e in theirs], q)
            cells.append("–" if a is None or not b or basis != their_basis else
                         f"{a:.2f} / {b:.2f} ms = {a / b:.2f} ×{basis}"
                         + (f": {verdict(a <= target * b)}" if target else ""))
        mine, theirs = res.get("flash_errors"), f.get("flash_errors")
        if mine and theirs:
            a = sum(1 for x in mine if abs(x) > 5)
            b = sum(1 for x in theirs if abs(x) > 5)
            cells.append(f"{a} / {b}: {verdict(a <= b)}")
        else:
            cells.append("–")
        beyond = (res.get("rss_armed") or 0) - (f.get("rss_armed") or 0)
        cells.append(mb(beyond) if res.get("rss_armed") and f.get("rss_armed") else "–")
        print(f"| {run} | {res['label']} | {label} | " + " | ".join(cells) + " |")
    print()
    for res in results:
        if not res.get("sched_trace") or res.get("timer_due") is None:
            continue
        run = res["runs"][0]
        late = [(lat, t) for lat, t in zip(tick_latencies(run["tick_paints"], res["timer_due"]),
                                          run["tick_paints"])]
        if res.get("flash_due") is not None and res.get("flash_paints"):
            late += zip(tick_latencies(res["flash_paints"], res["flash_due"], 250 * MS),
                        res["flash_paints"])
        late.sort(reverse=True)
        print(f"The scheduler's events of {res['label']}'s run with the other core busy are in"
              f" {res['sched_trace']} (perf, CLOCK_MONOTONIC). Its latest repaints, from the"
              " instant the timer fell due: when its thread was woken (– where the trace holds"
              " no wake-up: on a virtual machine, time the host took the core away shows as"
              " nothing at all, or as a task running longer), when it ran (and what held the"
              " cores meanwhile: the time each task ran between the due instant and the"
              " program's first instant on a core), when it went back to sleep, and when the"
              " X server ran after it.\n")
        print("| late by | woken | on a core | done | X server on a core"
              " | the cores meanwhile |")
        print("|---:|---:|---:|---:|---:|---|")
        for lat, t in late[:8]:
            print(explain_late(res["sched_trace"], res["pid"], t - lat * MS, t))
        print()


def explain_late(trace, pid, due_ns, damage_ns):
    """One row: where a late repaint's time went, from the scheduler's
    events between the due instant and the X server's damage."""
    out = subprocess.run(["perf", "script", "-i", trace, "--time",
                          f"{(due_ns - MS) / S:.6f},{damage_ns / S:.6f}", "-F",
                          "time,cpu,event,trace"], capture_output=True, text=True).stdout
    woken = running = done = x_on = None
    on_cpu = {}  # cpu -> (comm, since)
    held = {}
    for line in out.splitlines():
        m = re.match(r"\s*\[(\d+)\]\s+([\d.]+):\s+sched:(\w+):\s+(.*)", line)
        if not m:
            continue
        cpu, ns, event, rest = int(m.group(1)), round(float(m.group(2)) * S), m.group(3), m.group(4)
        if event == "sched_waking":
            w = re.search(r"pid=(\d+)", rest)
            if w and int(w.group(1)) == pid and woken is None and ns >= due_ns - MS // 10:
                woken = ns
            continue
        if event != "sched_switch":
            continue
        sw = re.search(r"prev_comm=(.*) prev_pid=(\d+) .*prev_state=(\S+) ==> next_comm=(.*) "
                       r"next_pid=(\d+)", rest)
        if not sw:
            continue
        prev, prev_pid, state, nxt, next_pid = (sw.group(1), int(sw.group(2)), sw.group(3),
                                                 sw.group(4), int(sw.group(5)))
        # What held this core up to now: the task switched away from, since
        # the last switch here or the due instant.
        if ns > due_ns and running is None:
            since = on_cpu.get(cpu, (prev, due_ns))[1]
            held[prev] = held.get(prev, 0) + ns - max(since, due_ns)
        on_cpu[cpu] = (nxt, ns)
        if next_pid == pid and ns >= due_ns - MS // 10 and running is None:
            running = ns
            for other, (comm, since) in on_cpu.items():
                if other != cpu and ns > due_ns:
                    held[comm] = held.get(comm, 0) + ns - max(since, due_ns)
        if prev_pid == pid and running is not None and done is None and state.startswith("S"):
            done = ns
        if nxt == "Xvfb" and done is not None and x_on is None:
            x_on = ns
    if running is None:
        for cpu, (comm, since) in on_cpu.items():
            held[comm] = held.get(comm, 0) + damage_ns - max(since, due_ns)

    def at(ns):
        return "–" if ns is None else f"{(ns - due_ns) / MS:+.2f} ms"
    cores = ", ".join(f"{c.split('/')[0]} {v / MS:.2f}"
                      for c, v in sorted(held.items(), key=lambda kv: -kv[1])[:4] if v > 0)
    return (f"| {(damage_ns - due_ns) / MS:.2f} ms | {at(woken)} | {at(running)} | {at(done)} | "
            f"{at(x_on)} | {cores or '–'} |")


def print_accuracy(results):
    print("### Countdowns: from the click to the firing, against the exact duration\n")
    print("The click: the instant the X server took the probe's button release. The")
    print("firing, seen three ways: the strip repainted with the alarm text (X damage),")
    print("the alarm's playback stream appearing at the sound server, and its first")
    print("sound at the sink's monitor (铃声0 itself begins with 10.5 ms of silence).")
    print("Ticks: the status label's repaint at every second, against click + k s. A")
    print("cold countdown had every file page the program alone maps paged out 4 s")
    print("before it fell due, as hours of idling would leave it.\n")
    print("| program | run | countdown | click → first repaint | click → firing repaint − duration"
          " | click → stream − duration | click → first sound − duration"
          " | ticks: first / last / worst error | stop click → stream ended | load |")
    print("|---|---|---:|---:|---:|---:|---:|---|---:|---:|")
    for res in results:
        run = "other core busy" if res["loaded"] else "idle"
        for r in res["runs"]:
            errs = r.get("tick_errors") or []
            ticks = (f"{errs[0]:+.1f} / {errs[-1]:+.1f} / {max(errs, key=abs):+.1f} ms"
                     f" ({len(errs)} ticks)" if errs else "–")
            note = f" ({r['note']})" if r.get("note") else ""
            cold = ", cold" if r.get("cold") else ""
            print(f"| {res['label']} | {run} | {r['seconds']} s{cold} | "
                  f"{fmt(r.get('to_first_paint'))} | {fmt(r.get('to_paint'), sign=True)}"
                  f" | {fmt(r.get('to_stream'), sign=True)}{note}"
                  f" | {fmt(r.get('to_sound'), sign=True)} | {ticks} | {fmt(r.get('stop'))}"
                  f" | {r['load']:.2f} |")
    print()
    print("Targets, for each run's long countdown (60 s; 600 s in the Qt program's run")
    print("with the other core busy): the error ≤ 5 ms, and no growth with the length:")
    print("the drift of its ticks (the median slope between any two of them, times the")
    print("run) within ±1 ms; the long firing against the warm 10 s one.\n")
    print("The program's own error: from its first repaint after the click to the firing")
    print("repaint, against the duration; the click's way in (the X server, Wine's")
    print("wineserver) and the way out of a repaint are in both and cancel.\n")
    print("| program | run | long countdown | click → firing repaint | click → stream | own error"
          " | drift over the ticks | long against 10 s (stream) |")
    print("|---|---|---:|---|---|---|---|---|")
    for res in results:
        run = "other core busy" if res["loaded"] else "idle"
        long = res["runs"][0]
        short = [r["to_stream"] for r in res["runs"]
                 if r["seconds"] == 10 and not r.get("cold") and r.get("to_stream") is not None]
        cells = []
        for key in ("to_paint", "to_stream"):
            v = long.get(key)
            cells.append("–" if v is None else f"{v:+.1f} ms: {verdict(abs(v) <= 5)}")
        own = long.get("own")
        cells.append("–" if own is None else f"{own:+.1f} ms: {verdict(abs(own) <= 5)}")
        d = drift(long.get("tick_errors") or [])
        cells.append("–" if d is None else f"{d:+.2f} ms: {verdict(abs(d) <= 1)}")
        if short and long.get("to_stream") is not None:
            g = long["to_stream"] - sum(short) / len(short)
            cells.append(f"{g:+.1f} ms")
        else:
            cells.append("–")
        print(f"| {res['label']} | {run} | {long['seconds']} s | " + " | ".join(cells) + " |")
    print()


def print_cold(results):
    rows = []
    for res in results:
        warm = next((r for r in res["runs"] if r["seconds"] == 10 and not r.get("cold")), None)
        cold = next((r for r in res["runs"] if r.get("cold")), None)
        if warm and cold:
            rows.append((res, warm, cold))
    if not rows:
        return
    print("### After hours of idling: the same 10 s countdown warm and cold\n")
    print("| program | warm: click → stream / first sound − 10 s | cold: the same"
          " | paged out (advised) | major page faults at the firing |")
    print("|---|---|---|---:|---:|")
    for res, warm, cold in rows:
        advised = cold.get("advised")
        print(f"| {res['label']} | {fmt(warm.get('to_stream'), sign=True)} / "
              f"{fmt(warm.get('to_sound'), sign=True)} | {fmt(cold.get('to_stream'), sign=True)} /"
              f" {fmt(cold.get('to_sound'), sign=True)} | "
              f"{'–' if advised is None else mb(advised / 1024)} | {cold.get('majflt', '–')} |")
    print()


def print_specified(results):
    print("### 指定: from the wall clock entering the set second to the firing\n")
    print("The 1 s timer runs from the start click, so the set second is compared at the")
    print("first tick after it begins: the firing comes that tick's phase later (predicted).\n")
    print("| program | run | # | second entered → stream | → first sound | predicted by the tick"
          " phase | stream − predicted | load |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for res in results:
        run = "other core busy" if res["loaded"] else "idle"
        for i, r in enumerate(res.get("specified", []), 1):
            mark = " (at the second's start)" if r.get("boundary") else ""
            print(f"| {res['label']} | {run} | {i} | {fmt(r.get('latency'))} | "
                  f"{fmt(r.get('sound_latency'))} | {fmt(r.get('predicted'))}{mark} | "
                  f"{fmt(r.get('vs_predicted'), sign=True)} | {r['load']:.2f} |")
    print()


def print_footprint(results, rss_target):
    print("### Start, memory and CPU time\n")
    print("Start: from the program's start to its window mapped (three starts; the")
    print("later ones find the files in the page cache). RSS: VmRSS of the program's")
    print("process. CPU: utime + stime over the span from /proc/PID/stat, in parentheses")
    print("the run time of its threads from schedstat, which is exact to the ns. Major")
    print("page faults over the armed minute.\n")
    print("| program | start → mapped | RSS after start | RSS after 60 s armed | RSS after 60 s"
          " ringing | CPU armed | CPU ringing (flashing) | major faults armed |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for res in results:
        if res["loaded"]:
            continue
        starts = " / ".join(f"{s:.0f}" for s in res["starts"]) + " ms"
        cpu_a = res.get("cpu_armed", {})
        cpu_r = res.get("cpu_ringing", {})
        print(f"| {res['label']} | {starts} | {mb(res.get('rss_start'))} | "
              f"{mb(res.get('rss_armed'))} | {mb(res.get('rss_ringing'))} | "
              f"{fmt_cpu(cpu_a.get('prog'))} | {fmt_cpu(cpu_r.get('prog'))} | "
              f"{res.get('faults_armed', {}).get('prog', '–')} |")
        for label, f in res.get("floors", {}).items():
            print(f"| – {label} | {f['start']:.0f} ms | | {mb(f.get('rss_armed'))} | | "
                  f"{fmt_cpu(cpu_a.get(label))} | {fmt_cpu(cpu_r.get(label))} | "
                  f"{res.get('faults_armed', {}).get(label, '–')} |")
        if cpu_a.get("wineserver"):
            print(f"| – wineserver (serves every Wine process) | | | | | "
                  f"{fmt_cpu(cpu_a['wineserver'])} | {fmt_cpu(cpu_r.get('wineserver'))} | |")
    print()

    print("| program | start ≤ 200 ms | RSS ≤ target |")
    print("|---|---|---|")
    for res in results:
        if res["loaded"]:
            continue
        target = rss_target.get(res["label"])
        worst = max((res.get(k) or 0) for k in ("rss_start", "rss_armed", "rss_ringing"))
        print(f"| {res['label']} | {verdict(max(res['starts']) <= 200)} "
              f"(worst {max(res['starts']):.0f} ms) | ≤ {target} MB: "
              f"{verdict(worst <= target * 1024)} (worst {mb(worst)}) |")
    print()

    print("Where the resident memory lies (after 60 s armed):\n")
    print("| program | its image | mapped files (libraries, Wine's DLLs, fonts) | anonymous"
          " (heaps, stacks) |")
    print("|---|---:|---:|---:|")
    for res in results:
        if res["loaded"]:
            continue
        parts = res.get("parts_armed")
        if parts:
            print(f"| {res['label']} | {mb(parts['image'])} | {mb(parts['files'])} | "
                  f"{mb(parts['anon'])} |")
        for label, f in res.get("floors", {}).items():
            b = f.get("parts_armed")
            if b:
                print(f"| – {label} | {mb(b['image'])} | {mb(b['files'])} | {mb(b['anon'])} |")
    print()
    for res in results:
        support = res.get("wine_support")
        if support and not res["loaded"]:
            total = sum(kb for _, kb in support)
            names = ", ".join(f"{comm} {mb(kb)}" for comm, kb in sorted(support))
            print(f"Not counted for {res['label']}: Wine's own processes of the prefix, "
                  f"{mb(total)} together ({names}).\n")


def print_idle(idle):
    print("### Idle: nothing armed, beside the peers\n")
    print("Every program started, left alone, then watched for a minute. Wake-ups: how")
    print("often its threads went to sleep and were woken again (voluntary context")
    print("switches of its live threads), per minute.\n")
    print("| program | start → mapped | RSS | CPU idle | wake-ups per minute |")
    print("|---|---:|---:|---:|---:|")
    for r in idle:
        wake = r.get("wakeups")
        print(f"| {r['label']} | {fmt(r.get('start'), digits=0)} | {mb(r.get('rss_idle'))} | "
              f"{fmt_cpu(r.get('cpu_idle'))} | {'–' if wake is None else f'{wake:.1f}'} |")
    print()


def print_firing_targets(results):
    """From the tick that fires to the stream, and from the start to the
    window, each against its target."""
    print("### Firing and starting, against their targets\n")
    print("The stream after the tick that fired it, as the program counts its ticks:")
    print("from its first repaint after the start click (the click's way into the")
    print("program, some 10 ms through wineserver under Wine, is not the program's), for")
    print("指定 + k s at the 1 s tick that compared the set second, for a countdown +")
    print("the duration; each run's alarms in turn. Targets: within 5 ms of the tick; start → mapped")
    print("within 1.5 × the Win32 floor, started in the same run (the program's last")
    print("start against the floor's; the Qt program's ratio to its floor beside it).\n")
    print("| program | run | 指定: stream − tick ≤ 5 ms | countdown: stream − due ≤ 5 ms"
          " | start → mapped ≤ 1.5 × floor |")
    print("|---|---|---|---|---|")
    for res in results:
        run = "other core busy" if res["loaded"] else "idle"
        cells = []
        late = [r["vs_predicted"] - r["to_first_paint"] for r in res.get("specified", [])
                if r.get("vs_predicted") is not None and r.get("to_first_paint") is not None]
        cells.append("–" if not late else
                     f"{' / '.join(f'{v:+.1f}' for v in late)} ms: {verdict(max(late) <= 5)}")
        due = []
        for r in res["runs"]:
            if r.get("stream") and r.get("to_first_paint") is not None:
                due.append(r["to_stream"] - r["to_first_paint"])
        cells.append("–" if not due else
                     f"{' / '.join(f'{v:+.1f}' for v in due)} ms: {verdict(max(due) <= 5)}")
        label, f = reference_floor(res)
        if f and f.get("start") and res.get("starts"):
            # The target holds for the Windows program; the Qt program's
            # start has its own (≤ 200 ms, below), and its ratio is shown.
            mine = res["starts"][-1]
            cells.append(f"{mine:.0f} / {f['start']:.0f} ms = {mine / f['start']:.2f} ×"
                         + (f": {verdict(mine <= 1.5 * f['start'])}" if f.get("kind") == "wine"
                            else ""))
        else:
            cells.append("–")
        print(f"| {res['label']} | {run} | " + " | ".join(cells) + " |")
    print()


def print_rings(results, peer_rings):
    print("### What an alarm is for: from the due instant to the first sound\n")
    print("The due instant: click + the duration for a countdown, the start of the set")
    print("wall-clock second for 指定 (which fires at the 1 s timer's first tick in it,")
    print("by design), the start of the set minute for KAlarm (it sets alarms to the")
    print("minute; the sound is the same 铃声0 file, through its own player). Stream: the")
    print("playback stream appears at the sound server; sound: its first loud sample at")
    print("the sink's monitor.\n")
    print("| program | alarm | run | due → stream | due → first sound | load |")
    print("|---|---|---|---:|---:|---:|")
    for res in results:
        run = "other core busy" if res["loaded"] else "idle"
        long = res["runs"][0]
        print(f"| {res['label']} | 倒计 60 s | {run} | "
              f"{fmt(long.get('to_stream'), sign=True)} | {fmt(long.get('to_sound'), sign=True)}"
              f" | {long['load']:.2f} |")
        for r in res.get("specified", []):
            print(f"| {res['label']} | 指定 | {run} | {fmt(r.get('latency'), sign=True)} | "
                  f"{fmt(r.get('sound_latency'), sign=True)} | {r['load']:.2f} |")
    for r in peer_rings:
        print(f"| {r['label']} | {r['alarm']} | idle | {fmt(r.get('to_stream'), sign=True)} | "
              f"{fmt(r.get('to_sound'), sign=True)} | {r['load']:.2f} |")
    print()


def timer_benchmarks(a, env, seconds, qt):
    """The timer benchmarks side by side for `seconds`: the Qt program's
    timers (when qt) and both ways of waking the Windows program."""
    procs = {}
    if qt and a.qt_timers:
        procs["qt"] = subprocess.Popen([a.qt_timers, str(seconds - 2)], env=env,
                                       stdout=subprocess.PIPE, text=True)
    if a.wine_timers:
        for mode in ("program", "settimer"):
            procs[f"win-{mode}"] = subprocess.Popen(
                ["wine", a.wine_timers, mode, str(seconds - 4)], env=env,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return {k: pr.communicate()[0].replace("\r", "") for k, pr in procs.items()}


def print_timers(harness_out, run):
    for k in ("qt", "win-program", "win-settimer"):
        if harness_out.get(k):
            title, rest = harness_out[k].strip().split("\n", 1)
            print(f"### {title} ({run})\n{rest}\n")
    figures = {k: re.findall(r"\| ([+-]?[\d.]+) ms \| ([\d.]+) ms \| ([\d.]+) ms \| [\d.]+ ms \|$",
                             harness_out.get(k, ""), re.M)
               for k in ("win-settimer", "win-program")}
    if all(figures.values()):
        def summary(rows):
            return (max(abs(float(m)) for m, _, _ in rows), max(float(p) for _, p, _ in rows))
        s_mean, s_p99 = summary(figures["win-settimer"])
        w_mean, w_p99 = summary(figures["win-program"])
        better = ("the waitable timers" if w_p99 < s_p99 and w_mean <= s_mean else
                  "SetTimer alone" if s_p99 < w_p99 and s_mean <= w_mean else "neither clearly")
        print(f"The two Windows wake-ups side by side ({run}): worst mean error "
              f"{s_mean:.3f} ms (SetTimer alone) against {w_mean:.3f} ms (waitable timers), "
              f"worst p99 {s_p99:.3f} ms against {w_p99:.3f} ms: {better} did better here.\n")


# ---- main --------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    ap.add_argument("--vmkt")
    ap.add_argument("--floor-qt")
    ap.add_argument("--floor-x11")
    ap.add_argument("--wine-exe")
    ap.add_argument("--wine-floor")
    ap.add_argument("--wine-timers")
    ap.add_argument("--qt-timers")
    ap.add_argument("--ring-wav", help="铃声0 as a file, for the peers that play one")
    ap.add_argument("--peers", default="gnome-clocks,kalarm")
    ap.add_argument("--armed", type=int, default=60)
    ap.add_argument("--ring", type=int, default=60)
    ap.add_argument("--loaded-ring", type=int, default=10,
                    help="the ringing of the Windows program's run with the other core busy, s")
    ap.add_argument("--long", type=int, default=600,
                    help="the countdown and the ringing of the Qt program's run with the other"
                    " core busy, s: long enough for a tail of 600 ticks and 2400 flashes")
    ap.add_argument("--idle", type=int, default=60)
    ap.add_argument("--sched-trace", help="a file for the scheduler's events of the whole machine"
                    " over the Qt program's long run with the other core busy (perf sched)")
    a = ap.parse_args()

    def log(text):
        print(text, file=sys.stderr, flush=True)

    probe = Probe(a.probe)
    results = []
    rss_target = {"vmkt (Qt)": 40, "vmkt.exe (Wine)": 6}
    env = dict(os.environ)
    prefix = env.get("WINEPREFIX")

    def qt_run(armed_s, ring_s, loaded):
        prog = Program("vmkt (Qt)", [a.vmkt], env, probe, image="/vmkt")
        floors = []
        if a.floor_qt:
            floors.append(Floor("Qt floor", [a.floor_qt, str(armed_s), str(ring_s), "0", "100",
                                             "sound"], env, probe, "vmkt-bench-floor-qt", "qt"))
        if a.floor_x11:
            floors.append(Floor("Xlib floor", [a.floor_x11, str(armed_s), str(ring_s), "0",
                                               "200"], env, probe, "vmkt-bench-floor-x11", "qt"))
        try:
            return program_phase(prog, ring_s, armed_s, floors, log, loaded,
                                 a.sched_trace if loaded else None)
        finally:
            prog.kill()
            for f in floors:
                f.kill()

    def wine_run(ring_s, loaded):
        prog = Program("vmkt.exe (Wine)", ["wine", a.wine_exe], env, probe, prefix, "vmkt.exe")
        floors = []
        if a.wine_floor:
            floors.append(Floor("Win32 floor", ["wine", a.wine_floor, str(a.armed), str(ring_s),
                                                "0", "300", "sound"], env, probe, "vmkt-bench-floor-win",
                                "wine", prefix))
        try:
            return program_phase(prog, ring_s, a.armed, floors, log, loaded)
        finally:
            prog.kill()
            for f in floors:
                f.kill()

    idle = []
    peer_rings = []
    harness_out = {}
    busy_timers = {}
    names = [n for n in a.peers.split(",") if n]
    available = [n for n in names if shutil.which(n)]
    try:
        if a.vmkt:
            log(f"vmkt (Qt), load {load():.2f}")
            results.append(qt_run(a.armed, a.ring, False))
        if a.wine_exe:
            log(f"vmkt.exe (Wine), load {load():.2f}")
            results.append(wine_run(a.ring, False))
        with Busy():
            if a.vmkt:
                log(f"vmkt (Qt), the other core busy, load {load():.2f}")
                results.append(qt_run(a.long, a.long, True))
            if a.wine_exe:
                log(f"vmkt.exe (Wine), the other core busy, load {load():.2f}")
                results.append(wine_run(a.loaded_ring, True))
                log("the Windows timer benchmarks, the other core busy")
                busy_timers = timer_benchmarks(a, env, a.idle // 2, qt=False)

        # Idle, beside the peers.
        log(f"idle beside {', '.join(available) or 'no peers'}, load {load():.2f}")
        entries = []
        if a.vmkt:
            entries.append(("vmkt (Qt)", [a.vmkt], STRIP_NAME, None, env))
        if a.wine_exe:
            entries.append(("vmkt.exe (Wine)", ["wine", a.wine_exe], STRIP_NAME, None, env))
        if a.floor_qt:
            entries.append(("Qt floor", [a.floor_qt], "vmkt-bench-floor-qt", None, env))
        if a.floor_x11:
            entries.append(("Xlib floor", [a.floor_x11], "vmkt-bench-floor-x11", None, env))
        if a.wine_floor:
            entries.append(("Win32 floor", ["wine", a.wine_floor], "vmkt-bench-floor-win",
                            None, env))
        peer_env = {}
        for n in available:
            marker = f"{n}-{os.getpid()}"
            peer_env[n] = session_bus(env, n, marker)
            if n == "kalarm":
                prepare_kalarm(env)
            entries.append((n, [n], None, marker, peer_env[n]))
        # A pointer resting on a strip's button would cost the tooltip's and
        # Wine's mouse-tracking polls: it goes where no strip will be.
        probe.send("move 300 400")
        idle, running = idle_phase(entries, probe, a.idle, log)
        kalarm = [(r, p) for r, p in zip(idle, running) if r["label"] == "kalarm"]
        end_idle([r for r in idle if r["label"] != "kalarm"],
                 [p for r, p in zip(idle, running) if r["label"] != "kalarm"])

        # KAlarm, still running, is given an alarm at the first whole minute
        # after the timer benchmarks, with the same sound file as 铃声0.
        kalarm_due = None
        if kalarm and kalarm[0][0].get("pid") and a.ring_wav:
            clocks = probe.clocks()
            due_real = -(-(clocks["real"] // S + a.idle + 20) // 60) * 60
            kalarm_due = clocks["ns"] + due_real * S - clocks["real"]
            subprocess.run(["kalarm", "--play", a.ring_wav, "--time",
                            kalarm_schedule(due_real), "bench"], env=peer_env["kalarm"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

        log("the timer benchmarks")
        harness_out.update(timer_benchmarks(a, env, a.idle, qt=True))

        if kalarm and kalarm_due:
            log(f"  kalarm's alarm, due in {(kalarm_due - now_ns()) / S:.0f} s")
            r = peer_ring(probe, kalarm_due, 60)
            r.update(label="kalarm", alarm="at a set minute, 铃声0.wav")
            peer_rings.append(r)
        end_idle([r for r, _ in kalarm], [p for _, p in kalarm])
    finally:
        probe.quit()

    print_floors(results)
    print_accuracy(results)
    print_cold(results)
    print_specified(results)
    print_rings(results, peer_rings)
    print_firing_targets(results)
    print_footprint(results, rss_target)
    print_idle(idle)
    missing = [n for n in names if n not in available]
    if missing:
        print(f"Not installed, so not measured: {', '.join(missing)}.\n")
    for res in results:
        run = "the other core busy" if res["loaded"] else "idle"
        print(f"{res['label']}, {run}: load average {res['load_start']:.2f} at the start, "
              f"{res['load_end']:.2f} at the end; exit code {res.get('exit')}.")
    print()
    print_timers(harness_out, "idle")
    print_timers(busy_timers, "the other core busy")


if __name__ == "__main__":
    main()
