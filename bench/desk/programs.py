"""The measures of a program and its floors on the desktop: started, armed,
ringing, cold, and three 指定 alarms."""

import math
import re
import subprocess
import time

from .base import (
    CLOSE, HOUR, MINUTE, MODE_BOX, MS, S, SECOND, START, STRIP_NAME, WARM_UP_LEAD_S, load, now_ns,
    sleep_until)
from .figures import (
    FLASH_NS, clusters, firing_lateness, flash_errors, on_label, tick_errors)
from .world import (
    CpuSample, armed_timer_dues, armed_timers, cpu_share, page_out, rss_kb, rss_parts_kb,
    window_pid, wine_processes, xdo)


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
    """The alarm's first sound, the first after the click's own, and its
    playback stream: the latest to appear before that sound. A program may
    open a stream ahead of the alarm and leave it paused (the Windows program
    holds a sound device open from a few seconds before an alarm, so that
    Wine's sound thread is running when it fires): such a stream is not the
    alarm's. Without a sound, the first stream after the click's."""
    after = click["ns"] + 500 * MS
    sound = probe.wait(lambda e: e["kind"] == "sound-on" and e["ns"] > after, timeout_s + 5)
    if sound:
        # The stream's event may reach the probe a little after the first
        # samples reached the monitor.
        streams = probe.between("stream-new", after, sound["ns"] + 20 * MS)
        if streams:
            return streams[-1], sound
    stream = probe.wait(lambda e: e["kind"] == "stream-new" and e["ns"] > after, 0)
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
        r["firing_paint"] = firing[0]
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


# How long after the wall clock's second the clock-time and hourly timers are
# due (TimerGrid::kWallLagMs in app/timer_grid.h).
WALL_LAG_MS = 4


def hourly(prog, seconds=10):
    """整点 armed for a minute that does not come: the status text shows the
    clock at every tick; gives each repaint of it against the wall clock's
    second it shows."""
    p = prog.probe
    clocks = p.clocks()
    minute = time.localtime(clocks["real"] / S).tm_min
    # Half an hour away: no tick of the run falls in the set minute.
    prog.set_field(MINUTE, (minute + 30) % 60)
    c = prog.click_start()
    sleep_until(c["ns"] + seconds * S + 200 * MS)
    clocks = p.clocks()
    offset = clocks["real"] - clocks["ns"]  # wall − monotonic, ns
    paints = clusters(on_label(p.between("damage", c["ns"] + 300 * MS, now_ns(), prog.wid)),
                      gap_ns=300 * MS)
    prog.click_start()
    # Each repaint after the second it fell in: the time shown changed then.
    after = [((t + offset) % S) / MS for t in paints]
    return dict(load=load(), click=c, after_second=after)


def specified(prog, lead_s=6):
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
        # Pointing at the start button takes 0.8 s, and a loaded machine
        # slows every step: a click after the set second arms tomorrow's.
        if now_ns() < target_mono - 3 * S:
            break
    c = prog.click_start()
    if c["ns"] >= target_mono:
        # Armed for tomorrow: disarmed again, so that the next start arms.
        time.sleep(0.5)
        prog.click_start()
        return dict(load=load(), click=c, target=target_mono, late_click=True,
                    predicted=WALL_LAG_MS)
    stream, sound = wait_firing(p, c, lead_s + 5)
    r = dict(load=load(), click=c, stream=stream, sound=sound, target=target_mono)
    # The 1 s timer ticks just after the wall clock enters each second
    # (TimerGrid::kWallLagMs after it), whenever the start was clicked: the
    # tick that compares the set second is due that long after its start.
    r["predicted"] = WALL_LAG_MS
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


def repaint_figures(probe, wid, click_ns, seconds, flash_s, timer_due=None, flash_due=None):
    """From the damage of one strip counting down `seconds` from a click and
    then flashing: each tick's repaint against click + k s (the tick → repaint
    latency, the click's way in included, as for every program here), the
    firing repaint against its due instant and the flashes against their
    timer's (see flash_figures)."""
    due = click_ns + seconds * S
    paints = clusters(on_label(probe.between("damage", click_ns + 300 * MS, due + 200 * MS, wid)))
    ticks = [t for t in paints if t < due - 500 * MS]
    r = dict(tick_paints=ticks, tick_errors=tick_errors(ticks, click_ns, S))
    first = first_paint(probe, wid, click_ns)
    if first is not None:
        r["to_first_paint"] = (first - click_ns) / MS
    firing = [t for t in paints if abs(t - due) < 200 * MS]
    if firing:
        r["firing_late"], r["firing_basis"] = firing_lateness(firing[0], click_ns, seconds,
                                                              timer_due, first)
        if flash_s:
            r.update(flash_figures(probe, wid, firing[0], firing[0] + flash_s * S, flash_due))
    return r


def flash_figures(probe, wid, firing_ns, end_ns, flash_due):
    """The flashes from a firing repaint to end_ns, each against its own
    timer's due instant (flash_due, read from the timerfd, or where it cannot
    be read the grid the quickest flash shows): the firing repaint's own
    lateness is not theirs. Also, for a comparison where only one side's
    timer could be read, every flash against the quickest."""
    flashes = clusters(on_label(probe.between("damage", firing_ns, end_ns, wid)))[1:]
    errors, basis = flash_errors(flashes, flash_due, firing_ns)
    return dict(flash_paints=flashes, flash_errors=errors, flash_basis=basis,
                flash_errors_quickest=flash_errors(flashes, None, firing_ns)[0])


def flash_timers(pids, at_ns, gap_ns=625 * MS, reads=3):
    """The flash timer's due instant of each process, where its timerfds can
    be read: the timerfd whose instant moved on by a multiple of 250 ms
    that is no whole second between two readings `gap_ns` apart (the ring
    monitor's 1 s timer, armed beside it a few ms later, moves by whole
    seconds). The readings come at the same phase of the 250 ms grid as
    at_ns, between two flashes. Gives {pid: an instant on the flash grid}."""
    seen = []
    for i in range(reads):
        sleep_until(at_ns + i * gap_ns)
        seen.append({pid: armed_timers(pid) for pid in pids})
    found = {}
    for pid in pids:
        fds = {}
        for a, b in zip(seen, seen[1:]):
            for fd, due in b[pid].items():
                moved = due - a[pid].get(fd, due)
                steps = round(moved / FLASH_NS)
                if steps > 0 and steps % 4 and abs(moved - steps * FLASH_NS) < MS:
                    fds[fd] = due
        if len(fds) == 1:
            found[pid] = next(iter(fds.values()))
    return found


def clock_modes_phase(prog, log=print, loaded=False):
    """The two modes that read the wall clock alone: three 指定 alarms and ten
    seconds of 整点, the program started once."""
    res = dict(label=prog.label, load_start=load(), loaded=loaded, runs=[])
    prog.start()
    time.sleep(2.0)
    p = prog.probe
    p.send(f"damage {prog.wid}")
    log("  指定 three times")
    prog.choose_mode(1)
    res["specified"] = []
    for _ in range(3):
        r = specified(prog)
        res["specified"].append(r)
        if r.get("stream"):
            time.sleep(1.0)
            stop_ringing(prog, r)
        time.sleep(0.5)
    log("  整点 for 10 s")
    time.sleep(1.0)
    prog.choose_mode(2)
    res["hourly"] = hourly(prog)
    time.sleep(1.0)
    prog.close()
    res["exit"] = prog.proc.returncode
    res["load_end"] = load()
    return res


def countdowns_phase(prog, pairs, log=print):
    """10 s countdowns in pairs, warm and then cold (the program's own file
    pages paged out 4 s before the due instant), the program started once:
    the firing's lateness beside the major page faults it took."""
    res = dict(label=prog.label, load_start=load(), loaded=False, runs=[])
    prog.start()
    time.sleep(2.0)
    prog.probe.send(f"damage {prog.wid}")
    prog.choose_mode(0)
    for i in range(pairs):
        for cold in (False, True):
            log(f"  countdown of 10 s {i + 1}{', paged out 4 s before' if cold else ''}")
            time.sleep(1.0)
            taken = {}

            def page_out_before(c):
                sleep_until(c["ns"] + 6 * S)
                taken["before"] = CpuSample(prog.pid)
                taken["advised"] = page_out(prog.pid)

            before = CpuSample(prog.pid)
            r = countdown(prog, 10, page_out_before if cold else None)
            r["cold"] = cold
            if r.get("stream"):
                sleep_until(r["stream"]["ns"] + S)
                r["majflt"] = CpuSample(prog.pid).majflt - taken.get("before", before).majflt
                time.sleep(1.0)
                r["stop"] = stop_ringing(prog, r)
            res["runs"].append(r)
    time.sleep(1.0)
    prog.close()
    res["load_end"] = load()
    return res


def program_phase(prog, ring_s, armed_s, floors=(), log=print, loaded=False, sched_trace=None,
                  start_floor=None):
    """Starts (three, or one when loaded), footprint, a long countdown armed and
    ringing with the floors counting down beside it, then (not loaded) a warm
    and a cold 10 s countdown, and three 指定 alarms. With sched_trace, a
    file, the scheduler's events of the whole machine over the long countdown
    and its ringing go there (perf sched, on the monotonic clock). With
    start_floor, the least program showing the same strip, that program is
    started twice just before the program's starts, as they are: alone, the
    one before it ended a second earlier (under Wine the prefix's desktop
    process then starts anew with it, which a start beside a running program
    does not pay); its second start → mapped is the program's start floor."""
    res = dict(label=prog.label, load_start=load(), loaded=loaded)
    if start_floor:
        res["start_floor"] = dict(label=start_floor.label, start=[])
        for i in range(2):
            res["start_floor"]["start"].append(start_floor.start())
            log(f"  {start_floor.label}, start {i + 1}: {res['start_floor']['start'][-1]:.0f} ms")
            time.sleep(1.5)
            # What the same strip holds in this toolkit: the memory floor.
            res["start_floor"]["rss"] = rss_kb(start_floor.pid)
            start_floor.kill()
            time.sleep(1.0)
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
        # The steady ticking ends where the program readies its sound output
        # for the alarm (WARM_UP_LEAD_S before it falls due): that one-off
        # work is the firing's, measured on its own below.
        sleep_until(c["ns"] + (armed_s - WARM_UP_LEAD_S - 1) * S + S // 6)
        samples["armed1"] = sample()
        sleep_until(c["ns"] + (armed_s - 1) * S + S // 6)
        samples["armed2"] = sample()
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
    res["cpu_warm"] = {k: cpu_share(samples["armed1"].get(k), samples["armed2"].get(k))
                       for k in samples.get("armed1", {})}
    res["faults_armed"] = {k: (samples["armed2"][k].majflt - samples["armed0"][k].majflt)
                           for k in samples.get("armed0", {}) if k in samples["armed2"]}
    if long_run.get("stream"):
        fire = long_run["stream"]["ns"]
        # The CPU time of ringing over its first minute at most: the sound
        # ends by itself after the ring length (180 s).
        cpu_ring_s = min(ring_s, 60)
        # Between two flashes.
        sleep_until(fire + 1 * S + S // 8)
        r0 = sample()
        # The flash timer's instants, where timerfds show them.
        readable = ([] if prog.wine_prefix else [prog.pid]) + [f.pid for f in floors
                                                               if f.kind == "qt"]
        flash_dues = flash_timers(readable, fire + 1 * S + S // 8)
        if prog.pid in flash_dues:
            res["flash_due"] = flash_dues[prog.pid]
        for f in floors:
            if f.pid in flash_dues:
                res["floors"][f.label]["flash_due"] = flash_dues[f.pid]
        sleep_until(fire + (cpu_ring_s - 1) * S + S // 8)
        r1 = sample()
        res["cpu_ringing"] = {k: cpu_share(r0.get(k), r1.get(k)) for k in r0}
        res["rss_ringing"] = rss_kb(prog.pid)
        res["parts_ringing"] = rss_parts_kb(prog.pid, prog.image)
        # The flashing: a repaint every 250 ms from the firing's repaint on,
        # each against its own timer's due instant.
        sleep_until(fire + ring_s * S)
        firing = long_run.get("firing_paint")
        if firing is None:
            paints = clusters(on_label(p.between("damage", fire - 100 * MS, fire, prog.wid)))
            firing = paints[0] if paints else None
        if firing is not None:
            res.update(flash_figures(p, prog.wid, firing, fire + ring_s * S, res.get("flash_due")))
            click = long_run["click"]["ns"]
            first = long_run.get("to_first_paint")
            res["firing_late"], res["firing_basis"] = firing_lateness(
                firing, click, armed_s, res.get("timer_due"),
                None if first is None else click + round(first * MS))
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
            ff = res["floors"][f.label]
            ff.update(repaint_figures(p, f.wid, f.click["ns"], armed_s, ring_s,
                                      ff.get("timer_due"), ff.get("flash_due")))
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
