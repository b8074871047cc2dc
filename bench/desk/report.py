"""The report: the figures of every measure as Markdown tables."""

import re

from .base import MS, fmt, fmt_cpu, mb, percentile, sched_cpu, verdict
from .figures import (
    drift, explain_late, flash_cell, floor_latencies, program_latencies, reference_floor,
    tick_latencies, ticks_cell)


def print_floors(results):
    print("### Against the floors, in the same run\n")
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
    print("#### Against the targets\n")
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
            mark = " (at the second's start)" if r.get("boundary") else ""
            print(f"| {res['label']} | {run} | {i} | {fmt(r.get('latency'))} | "
                  f"{fmt(r.get('sound_latency'))} | {fmt(r.get('predicted'))}{mark} | "
                  f"{fmt(r.get('vs_predicted'), sign=True)} | {r['load']:.2f} |")
    print()


def print_footprint(results, rss_target):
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
            print(f"| – the start floor (the same strip, started alone) | "
                  f"{res['start_floor']:.0f} ms | | | | | | |")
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


def print_idle(idle):
    print("### Idle: nothing armed, beside the peers\n")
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
        if res.get("start_floor") and res.get("starts"):
            # The least program showing the same strip, started alone as the
            # program is.
            mine, floor = res["starts"][-1], res["start_floor"]
            cells.append(f"{mine:.0f} / {floor:.0f} ms = {mine / floor:.2f} × (start floor): "
                         f"{verdict(mine <= 1.5 * floor)}")
        elif f and f.get("start") and res.get("starts"):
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
