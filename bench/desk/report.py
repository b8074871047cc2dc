"""The report: the figures of every measure as Markdown tables."""

import re

from .base import MS, WARM_UP_LEAD_S, fmt, fmt_cpu, mb, percentile, sched_cpu, verdict
from .figures import (
    QUICKEST, drift, explain_late, flash_cell, floor_latencies, program_latencies,
    reference_floor, start_floor, tick_latencies, ticks_cell)

# The memory a program may hold beyond the floor of its own toolkit, armed, in
# the same run; the Qt program is also held to its RSS in all.
RSS_BEYOND_MB = 6
RSS_MB = {"vmkt (Qt)": 40}
# Where the program's armed CPU time is held to less than 1.5 × its floor's.
ARMED_TARGET = {"wine": 1.25}


# Each target, judged for one run of a program against its floor of the same
# run: a cell of the tables below, "–" where a figure is missing.

def cpu_armed_target(res):
    label, f = reference_floor(res)
    target = ARMED_TARGET.get((f or {}).get("kind"), 1.5)
    a = sched_cpu(res.get("cpu_armed", {}).get("prog"))
    b = sched_cpu(res.get("cpu_armed", {}).get(label))
    if a is None or not b:
        return "–"
    cell = f"{a:.3f} / {b:.3f} % = {a / b:.2f} ×: {verdict(a <= target * b)}"
    # The last seconds, the sound output readied for the alarm: shown, and
    # the whole armed span with them, not judged.
    warm = res.get("cpu_warm", {})
    wa, wb = sched_cpu(warm.get("prog")), sched_cpu(warm.get(label))
    if wa is not None and wb:
        whole = whole_armed(res, label)
        cell += (f" (the {WARM_UP_LEAD_S} s around the sound's readying: {wa / wb:.2f} ×"
                 + (f"; the whole span {whole:.2f} ×" if whole else "") + ")")
    return cell


def whole_armed(res, label):
    """The program's CPU time over its floor's from the first sample to the
    last of the armed countdown, the sound's readying included."""
    def used(k):
        a, w = res.get("cpu_armed", {}).get(k), res.get("cpu_warm", {}).get(k)
        return None if a is None or w is None else a[1] * a[2] + w[1] * w[2]
    p, f = used("prog"), used(label)
    return p / f if p is not None and f else None


def cpu_ringing_target(res):
    label, _ = reference_floor(res)
    ring = res.get("cpu_ringing", {})
    a, b = sched_cpu(ring.get("prog")), sched_cpu(ring.get(label))
    server = sched_cpu(ring.get("wineserver"))
    return ("–" if a is None or not b else
            f"{a:.3f} / {b:.3f} % = {a / b:.2f} ×: {verdict(a <= 1.5 * b)}"
            + (f" (wineserver, serving both: {server:.3f} %)" if server is not None else ""))


def latency_target(res, q):
    """The timer → repaint percentile q against the floor's; judged (≤ 2 ×)
    at the 99.9th."""
    _, f = reference_floor(res)
    mine, basis = program_latencies(res)
    theirs, their_basis = floor_latencies(f or {})
    a = percentile([abs(e) for e in mine], q)
    b = percentile([abs(e) for e in theirs], q)
    if a is None or not b or basis != their_basis:
        return "–"
    return (f"{a:.2f} / {b:.2f} ms = {a / b:.2f} ×{basis}"
            + (f": {verdict(a <= 2 * b)}" if q == 99.9 else ""))


def flash_target(res):
    """Flashes off their due instant by over 5 ms, against the floor's. Where
    only one side's flash timer could be read, both are held against their
    quickest flash."""
    _, f = reference_floor(res)
    f = f or {}
    mine, theirs = res.get("flash_errors"), f.get("flash_errors")
    basis = res.get("flash_basis", "")
    if basis != f.get("flash_basis", ""):
        mine, theirs = res.get("flash_errors_quickest"), f.get("flash_errors_quickest")
        basis = QUICKEST
    if not mine or not theirs:
        return "–"
    a = sum(1 for x in mine if abs(x) > 5)
    b = sum(1 for x in theirs if abs(x) > 5)
    return f"{a} / {b} of {len(mine)} / {len(theirs)}{basis}: {verdict(a <= b)}"


def firing_cell(r):
    late = r.get("firing_late")
    return "–" if late is None else f"{late:+.2f} ms{r.get('firing_basis', '')}"


def firing_against_floor(res):
    """The firing repaint's lateness, the program's and the floor's: shown
    on its own, no target."""
    _, f = reference_floor(res)
    a, b = res.get("firing_late"), (f or {}).get("firing_late")
    if a is None:
        return "–"
    return (f"{a:+.2f}" + ("" if b is None else f" / {b:+.2f}") + " ms"
            + res.get("firing_basis", ""))


def rss_beyond_target(res):
    """The armed program's RSS beyond the start floor's, the same strip with
    its controls and tray icon in the same toolkit, where the run started
    one; otherwise beyond the one-label floor armed beside it (shown too)."""
    _, f = reference_floor(res)
    mine, floor = res.get("rss_armed"), (f or {}).get("rss_armed")
    strip = (res.get("start_floor") or {}).get("rss")
    if not mine or not (floor or strip):
        return "–"
    if strip:
        beyond = mine - strip
        cell = f"{mb(mine)} − {mb(strip)} (start floor) = {mb(beyond)}"
        if floor:
            cell += f" ({mb(mine - floor)} beyond the one-label floor)"
    else:
        beyond = mine - floor
        cell = f"{mb(mine)} − {mb(floor)} = {mb(beyond)}"
    return f"{cell}: {verdict(beyond <= RSS_BEYOND_MB * 1024)}"


def rss_target(res):
    """The Qt program's RSS in all, the worst of started, armed and ringing."""
    target = RSS_MB.get(res["label"])
    if target is None:
        return None
    worst = max((res.get(k) or 0) for k in ("rss_start", "rss_armed", "rss_ringing"))
    return f"worst {mb(worst)}: {verdict(worst <= target * 1024)}"


def later_clicks(res):
    """The strip's answers to the start clicks after the first (ms): the
    later countdowns' and 指定's."""
    return [v for v in ([r.get("to_first_paint") for r in res["runs"][1:]]
                        + [r.get("to_first_paint") for r in res.get("specified", [])])
            if v is not None]


def first_click_target(res):
    """The first start click after the program started, answered no later
    than the slowest of the later start clicks of the same run."""
    first = res["runs"][0].get("to_first_paint")
    later = later_clicks(res)
    if first is None or not later:
        return "–"
    return (f"{first:.1f} ms against {min(later):.1f}–{max(later):.1f} ms ({len(later)} later):"
            f" {verdict(first <= max(later))}")


def start_target(res):
    """Start → mapped (the program's last start) within 1.5 × the start
    floor's of the same run; the Qt program also within 200 ms."""
    label, ms = start_floor(res)
    if not res.get("starts") or not ms:
        return "–"
    mine = res["starts"][-1]
    cell = f"{mine:.0f} / {ms:.0f} ms = {mine / ms:.2f} × ({label}): {verdict(mine <= 1.5 * ms)}"
    if res["label"] in RSS_MB:
        cell += f"; ≤ 200 ms: {verdict(mine <= 200)}"
    return cell


def within_5_ms(figures):
    """Each stream within 5 ms of its due instant, either side: one before
    it is an alarm that rang early, as much a fault as a late one."""
    return (f"{' / '.join(f'{v:+.1f}' for v in figures)} ms: "
            f"{verdict(all(abs(v) <= 5 for v in figures))}")


def specified_target(res):
    """指定: the stream after the tick that compared the set second, due
    TimerGrid::kWallLagMs after the second's start."""
    late = [r["vs_predicted"] for r in res.get("specified", [])
            if r.get("vs_predicted") is not None]
    return "–" if not late else within_5_ms(late)


def specified_second_target(res):
    """指定: the wall clock entering the set second → the stream, ≤ 20 ms."""
    late = [r["latency"] for r in res.get("specified", []) if r.get("latency") is not None]
    if not late:
        return "–"
    return (f"{', '.join(f'{v:+.1f}' for v in late)} ms: "
            f"{verdict(all(0 <= v <= 20 for v in late))}")


def hourly_target(res):
    """整点: each repaint of the status text after the wall clock's second it
    shows, ≤ 20 ms."""
    after = res.get("hourly", {}).get("after_second")
    if not after:
        return "–"
    return (f"{min(after):.1f}–{max(after):.1f} ms over {len(after)}: "
            f"{verdict(max(after) <= 20)}")


def countdown_target(res):
    """A countdown: the stream after its due instant, from the program's
    first repaint after the start click + the duration."""
    due = [r["to_stream"] - r["to_first_paint"] for r in res["runs"]
           if r.get("stream") and r.get("to_first_paint") is not None]
    return "–" if not due else within_5_ms(due)


def own_error_target(res):
    long = res["runs"][0]
    own, d = long.get("own"), drift(long.get("tick_errors") or [])
    if own is None and d is None:
        return "–"
    return (f"{fmt(own, sign=True)}: {verdict(own is not None and abs(own) <= 5)} / "
            f"{fmt(d, digits=2, sign=True)}: {verdict(d is not None and abs(d) <= 1)}"
            f" ({long['seconds']} s)")


def wakeups_target(r):
    wake = r.get("wakeups")
    return "–" if wake is None else f"{wake:.1f}: {verdict(wake == 0)}"



def print_floors(results):
    print("### Against the floors, in the same run\n")
    print("| run | program | CPU armed | CPU ringing (flashing) | click → first repaint"
          " | timer → repaint: median / p99 / p99.9 / worst | firing repaint − its due instant"
          " | flashes off their due instant by over 5 ms | RSS armed | start → mapped |")
    print("|---|---|---:|---:|---:|---|---:|---:|---:|---:|")
    for res in results:
        run = "other core busy" if res["loaded"] else "idle"
        long = res["runs"][0]
        cpu_a = sched_cpu(res.get("cpu_armed", {}).get("prog"))
        cpu_r = sched_cpu(res.get("cpu_ringing", {}).get("prog"))
        print(f"| {run} | {res['label']} | {fmt(cpu_a, '%', 3)} | {fmt(cpu_r, '%', 3)} | "
              f"{fmt(long.get('to_first_paint'))} | "
              f"{ticks_cell(*program_latencies(res))} | {firing_cell(res)} | "
              f"{flash_cell(res.get('flash_errors'), res.get('flash_basis', ''))} | "
              f"{mb(res.get('rss_armed'))} | {res['starts'][-1]:.0f} ms |")
        for label, f in res.get("floors", {}).items():
            cpu_a = sched_cpu(res.get("cpu_armed", {}).get(label))
            cpu_r = sched_cpu(res.get("cpu_ringing", {}).get(label))
            print(f"| {run} | – {label} | {fmt(cpu_a, '%', 3)} | {fmt(cpu_r, '%', 3)} | "
                  f"{fmt(f.get('to_first_paint'))} | {ticks_cell(*floor_latencies(f))} | "
                  f"{firing_cell(f)} | "
                  f"{flash_cell(f.get('flash_errors'), f.get('flash_basis', ''))} | "
                  f"{mb(f.get('rss_armed'))} | {f['start']:.0f} ms |")
        label, ms = start_floor(res)
        if label and label not in res.get("floors", {}):
            print(f"| {run} | – {label} (start) | | | | | | | | {fmt(ms, digits=0)} |")
    print()
    print("#### Against the targets\n")
    print("| run | program | against | CPU armed ≤ target × floor | CPU ringing ≤ 1.5 × floor"
          " | timer → repaint p99 | p99.9 ≤ 2 × floor's"
          " | flashes off by over 5 ms ≤ floor's | firing repaint − due, program / floor"
          " | RSS beyond the floor ≤ " f"{RSS_BEYOND_MB} MB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for res in results:
        label, f = reference_floor(res)
        if not f:
            continue
        run = "other core busy" if res["loaded"] else "idle"
        cells = [cpu_armed_target(res), cpu_ringing_target(res), latency_target(res, 99),
                 latency_target(res, 99.9), flash_target(res), firing_against_floor(res),
                 rss_beyond_target(res)]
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


def print_accuracy(results):
    print("### Countdowns: from the click to the firing, against the exact duration\n")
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
    print("#### The program's own error and drift\n")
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
    print("| program | run | # | second entered → stream | → first sound | predicted by the tick"
          " phase | stream − predicted | load |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for res in results:
        run = "other core busy" if res["loaded"] else "idle"
        for i, r in enumerate(res.get("specified", []), 1):
            if r.get("late_click"):
                print(f"| {res['label']} | {run} | {i} | the start clicked after the set"
                      f" second: not measured | | | | {r['load']:.2f} |")
                continue
            print(f"| {res['label']} | {run} | {i} | {fmt(r.get('latency'))} | "
                  f"{fmt(r.get('sound_latency'))} | {fmt(r.get('predicted'))} | "
                  f"{fmt(r.get('vs_predicted'), sign=True)} | {r['load']:.2f} |")
    print()


def print_countdowns(results):
    """10 s countdowns warm and cold: the firing's lateness and its faults."""
    print("### 10 s countdowns, warm and cold\n")
    print("| program | # | memory | firing repaint − click − 10 s | own error | stream − click"
          " − 10 s | major faults (cold: since the page-out) | load |")
    print("|---|---:|---|---:|---:|---:|---:|---:|")
    for res in results:
        for i, r in enumerate(res["runs"], 1):
            print(f"| {res['label']} | {i} | {'cold' if r.get('cold') else 'warm'} | "
                  f"{fmt(r.get('to_paint'), sign=True)} | {fmt(r.get('own'), sign=True)} | "
                  f"{fmt(r.get('to_stream'), sign=True)} | {r.get('majflt', '–')} | "
                  f"{r['load']:.2f} |")
    print()


def print_clock_modes(results):
    """The targets of the two modes that read the wall clock."""
    print("### 指定 and 整点 against the wall clock's second\n")
    print("| target | program | run | figures | load |")
    print("|---|---|---|---|---:|")
    for res in results:
        run = "other core busy" if res["loaded"] else "idle"
        for what, judge in (("指定: second entered → stream ≤ 20 ms", specified_second_target),
                            ("指定: stream − the tick that fired within ±5 ms",
                             specified_target),
                            ("整点: second → status text repainted ≤ 20 ms", hourly_target)):
            print(f"| {what} | {res['label']} | {run} | {judge(res)} | "
                  f"{res['load_start']:.2f}–{res['load_end']:.2f} |")
    print()


def print_footprint(results):
    print("### Start, memory and CPU time\n")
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
        if res.get("start_floor"):
            named = res["start_floor"]
            starts = " / ".join(f"{s:.0f}" for s in named["start"]) + " ms"
            print(f"| – {named['label']} (started alone, as the program) | {starts} | | | | | | |")
        if cpu_a.get("wineserver"):
            print(f"| – wineserver (serves every Wine process) | | | | | "
                  f"{fmt_cpu(cpu_a['wineserver'])} | {fmt_cpu(cpu_r.get('wineserver'))} | |")
    print()

    print(f"| program | start → mapped ≤ 1.5 × the start floor's | RSS armed beyond the floor"
          f" ≤ {RSS_BEYOND_MB} MB | RSS ≤ its own target |")
    print("|---|---|---|---|")
    for res in results:
        if res["loaded"]:
            continue
        own = rss_target(res)
        target = RSS_MB.get(res["label"])
        print(f"| {res['label']} | {start_target(res)} | {rss_beyond_target(res)} | "
              f"{'–' if own is None else f'≤ {target} MB: {own}'} |")
    print()

    print("#### Where the resident memory lies (after 60 s armed)\n")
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


def print_idle(idle, programs=()):
    """The programs (their labels in `programs`) are held to no wake-up at
    all; the floors and the peers are shown beside them."""
    print("### Idle: nothing armed, beside the peers\n")
    print("| program | start → mapped | RSS | CPU idle | wake-ups per minute (programs: = 0) |")
    print("|---|---:|---:|---:|---:|")
    for r in idle:
        wake = r.get("wakeups")
        cell = (wakeups_target(r) if r["label"] in programs else
                "–" if wake is None else f"{wake:.1f}")
        print(f"| {r['label']} | {fmt(r.get('start'), digits=0)} | {mb(r.get('rss_idle'))} | "
              f"{fmt_cpu(r.get('cpu_idle'))} | {cell} |")
    print()


def print_firing_targets(results):
    """From the tick that fires to the stream, and from the start to the
    window, each against its target."""
    print("### Firing and starting, against their targets\n")
    print("| program | run | 指定: stream − tick within ±5 ms | countdown: stream − due within ±5 ms"
          " | start → mapped ≤ 1.5 × the start floor's |")
    print("|---|---|---|---|---|")
    for res in results:
        run = "other core busy" if res["loaded"] else "idle"
        cells = [specified_target(res), countdown_target(res), start_target(res)]
        print(f"| {res['label']} | {run} | " + " | ".join(cells) + " |")
    print()


TARGETS = (
    ("first start click → repaint ≤ the slowest later start click", first_click_target),
    ("CPU armed ≤ 1.5 × the floor's (`vmkt.exe`: 1.25 ×)", cpu_armed_target),
    ("CPU ringing ≤ 1.5 × the ringing floor's", cpu_ringing_target),
    ("timer → repaint p99.9 ≤ 2 × the floor's", lambda res: latency_target(res, 99.9)),
    ("flashes off their due instant by over 5 ms ≤ the floor's", flash_target),
    ("firing repaint − its due instant, program / floor (no target)", firing_against_floor),
    ("start → mapped ≤ 1.5 × the start floor's (`vmkt`: and ≤ 200 ms)", start_target),
    ("指定: stream − the tick that fired within ±5 ms", specified_target),
    ("countdown: stream − due within ±5 ms", countdown_target),
    ("long countdown: own error ≤ 5 ms / drift within ±1 ms", own_error_target),
    (f"RSS armed beyond the floor ≤ {RSS_BEYOND_MB} MB", rss_beyond_target),
    ("RSS ≤ its own target (`vmkt`: 40 MB)", rss_target),
)


def print_summary(results, idle):
    """Every target, for each program idle and with the other core busy, in
    one table: what one run met and what it missed."""
    print("### Every target, met or missed, in this run\n")
    print("| target | program | idle | other core busy |")
    print("|---|---|---|---|")
    labels = list(dict.fromkeys(res["label"] for res in results))
    for name, cell in TARGETS:
        for label in labels:
            cells = []
            for loaded in (False, True):
                res = next((r for r in results if r["label"] == label and r["loaded"] == loaded),
                           None)
                cells.append("not run" if res is None else cell(res) or "–")
            if all(c == "–" for c in cells):
                continue
            print(f"| {name} | {label} | " + " | ".join(cells) + " |")
    for label in labels:
        r = next((r for r in idle if r["label"] == label), None)
        if r:
            print(f"| idle wake-ups per minute = 0 (nothing armed) | {label} | "
                  f"{wakeups_target(r)} | |")
    print()


def print_rings(results, peer_rings):
    print("### What an alarm is for: from the due instant to the first sound\n")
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
