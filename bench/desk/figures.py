"""Figures drawn from the probe's events: tick latencies and errors, the
flashes, drift, and the late repaints explained from a scheduler trace."""

import re
import subprocess

from .base import MS, S, STATUS_LABEL, percentile


def tick_latencies(paints, due_ns, period_ns=S):
    """Each repaint's distance after the last instant due + k × period
    before it: the tick → repaint latency, in ms."""
    return [((t - due_ns) % period_ns) / MS for t in paints]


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


def grid_errors(times, on_grid_ns, period_ns):
    """Each time's signed distance from the nearest instant on the grid
    through on_grid_ns with the period, in ms (within ± half a period)."""
    half = period_ns // 2
    return [((t - on_grid_ns + half) % period_ns - half) / MS for t in times]


FLASH_NS = 250 * MS


def flash_errors(flashes, flash_due, firing_ns):
    """Each flash's repaint against its own timer's due instant: the flash
    timer's grid, read from its timerfd (flash_due, any instant on it), where
    it can be read. Otherwise (Wine's timers live in wineserver) the grid is
    found from the flashes themselves: a timer that keeps one grid, as both
    programs' and the floors' do, ticks at due + k × 250 ms and its repaint
    comes after that, so the quickest flash's phase is the nearest the outside
    sees of the grid, and every flash is held against that. Gives the
    errors (ms) and the basis, a note for the report ("" for the timer's
    own instants)."""
    if not flashes:
        return [], ""
    if flash_due is not None:
        return grid_errors(flashes, flash_due, FLASH_NS), ""
    phases = grid_errors(flashes, firing_ns, FLASH_NS)
    quickest = min(phases)
    return [p - quickest for p in phases], QUICKEST


QUICKEST = " against the quickest flash"


def firing_lateness(firing_ns, click_ns, seconds, timer_due, first_ns=None):
    """The firing repaint against its own due instant: the countdown timer's
    instant on its grid (read from its timerfd) nearest click + the duration.
    Where the timer cannot be read (under Wine) the program's grid starts
    where it took the click, which the outside sees as its first repaint
    after it: so from that repaint + the duration (the click's way in, some
    10–30 ms through wineserver, is then not counted, and the firing
    repaint's latency beyond the click's answer's is), or from click + the
    duration without one. Gives ms and the basis."""
    due = click_ns + seconds * S
    if timer_due is not None:
        due = timer_due + round((due - timer_due) / S) * S
        return (firing_ns - due) / MS, ""
    if first_ns is not None:
        return (firing_ns - first_ns - seconds * S) / MS, FROM_ANSWER
    return (firing_ns - due) / MS, " from the click"


FROM_ANSWER = " from its answer to the click"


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


def flash_cell(errors, basis=""):
    """How many flashes were off by over 5 ms, of how many; their median
    and worst error beside it."""
    if not errors:
        return "–"
    return (f"{sum(1 for x in errors if abs(x) > 5)} of {len(errors)}{basis} (median "
            f"{percentile(errors, 50):+.2f}, worst {max(errors, key=abs):+.2f} ms)")


def reference_floor(res):
    """The floor a program is held against: the least program of its own
    toolkit (the first floor of its run)."""
    return next(iter(res.get("floors", {}).items()), (None, None))


def start_floor(res):
    """The floor a program's start is held against: the one the start
    measure names (res["start_floor"]: its label and its start → mapped in
    ms, or a list of them, the last counting), otherwise the floor of its
    own toolkit that counts down beside it. Gives (label, ms) or (None,
    None)."""
    named = res.get("start_floor")
    if named:
        ms = named.get("start")
        return named.get("label"), ms[-1] if isinstance(ms, (list, tuple)) else ms
    label, f = reference_floor(res)
    return (label, f.get("start")) if f else (None, None)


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
