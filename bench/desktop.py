#!/usr/bin/env python3
"""The real programs timed from outside, on the virtual desktop and sound
server that bench/run.sh starts: how exactly an alarm fires, how fast a
program starts, how much memory and CPU time it takes; the same for two
alarm clocks of the distribution as peers. Prints Markdown headings and
tables; bench/README.md says what they hold. The parts live in bench/desk/:
the world the measures run in, each measure, the figures and the report.

Everything is timed on CLOCK_MONOTONIC: Python's time.monotonic_ns() and the
probe's events (bench/probe.cpp) read the same clock.
"""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys

from desk.base import S, STRIP_NAME, load, now_ns
from desk.idle import end_idle, idle_phase, peer_ring
from desk.programs import Floor, Program, clock_modes_phase, countdowns_phase, program_phase
from desk.report import (
    print_accuracy, print_clock_modes, print_cold, print_countdowns, print_firing_targets,
    print_floors, print_footprint, print_idle, print_rings, print_specified, print_summary,
    print_timers)
from desk.timers import timer_benchmarks
from desk.world import Busy, Probe, kalarm_schedule, peer_env, prepare_kalarm


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    ap.add_argument("--vmkt")
    ap.add_argument("--floor-qt")
    ap.add_argument("--floor-qt-start", help="the floor of the Qt program's start: the strip"
                    " and its tray icon, nothing else")
    ap.add_argument("--floor-x11")
    ap.add_argument("--wine-exe")
    ap.add_argument("--wine-floor")
    ap.add_argument("--wine-start-floor",
                    help="the least Win32 program showing the whole strip, for the start")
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
    ap.add_argument("--peer-bus", action="append", default=[], metavar="NAME=ADDRESS",
                    help="the session bus a peer runs on (bench/run.sh starts one for each);"
                    " without one a peer gets the session bus of the environment")
    ap.add_argument("--clock-modes", action="store_true",
                    help="only 指定 (three alarms) and 整点 (10 s), idle and with the other core"
                    " busy, the program started once for each: some 4 minutes")
    ap.add_argument("--countdowns", type=int, default=0, metavar="PAIRS",
                    help="only this many pairs of 10 s countdowns, warm and cold, idle")
    a = ap.parse_args()
    peer_buses = dict(b.split("=", 1) for b in a.peer_bus)

    def log(text):
        print(text, file=sys.stderr, flush=True)

    probe = Probe(a.probe)
    results = []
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
        start_floor = None
        if a.floor_qt_start:
            start_floor = Program("Qt start floor", [a.floor_qt_start], env, probe,
                                  name="vmkt-bench-floor-qt-start")
        try:
            return program_phase(prog, ring_s, armed_s, floors, log, loaded,
                                 a.sched_trace if loaded else None, start_floor)
        finally:
            prog.kill()
            for f in floors:
                f.kill()
            if start_floor:
                start_floor.kill()

    def wine_run(ring_s, loaded):
        prog = Program("vmkt.exe (Wine)", ["wine", a.wine_exe], env, probe, prefix, "vmkt.exe")
        floors = []
        if a.wine_floor:
            floors.append(Floor("Win32 floor", ["wine", a.wine_floor, str(a.armed), str(ring_s),
                                                "0", "300", "sound"], env, probe, "vmkt-bench-floor-win",
                                "wine", prefix))
        start_floor = None
        if a.wine_start_floor:
            start_floor = Program("Win32 start floor", ["wine", a.wine_start_floor], env, probe,
                                  prefix, name="vmkt-bench-start-floor-win")
        try:
            return program_phase(prog, ring_s, a.armed, floors, log, loaded,
                                 start_floor=start_floor)
        finally:
            prog.kill()
            for f in floors:
                f.kill()

    if a.countdowns:
        try:
            for label, argv, prefix_of in (("vmkt (Qt)", [a.vmkt], None),
                                           ("vmkt.exe (Wine)", ["wine", a.wine_exe], prefix)):
                if argv[-1]:
                    log(f"{label}, load {load():.2f}")
                    prog = Program(label, argv, env, probe, prefix_of,
                                   "vmkt.exe" if prefix_of else "/vmkt")
                    try:
                        results.append(countdowns_phase(prog, a.countdowns, log))
                    finally:
                        prog.kill()
        finally:
            probe.quit()
        print_countdowns(results)
        return

    if a.clock_modes:
        try:
            for loaded in (False, True):
                with Busy() if loaded else contextlib.nullcontext():
                    for label, argv, prefix_of in (("vmkt (Qt)", [a.vmkt], None),
                                                   ("vmkt.exe (Wine)", ["wine", a.wine_exe],
                                                    prefix)):
                        if argv[-1]:
                            log(f"{label}{', the other core busy' if loaded else ''}, "
                                f"load {load():.2f}")
                            prog = Program(label, argv, env, probe, prefix_of,
                                           "vmkt.exe" if prefix_of else "/vmkt")
                            try:
                                results.append(clock_modes_phase(prog, log, loaded))
                            finally:
                                prog.kill()
        finally:
            probe.quit()
        print_specified(results)
        print_clock_modes(results)
        return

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
        peer_envs = {}
        for n in available:
            peer_envs[n], marker = peer_env(env, n, peer_buses)
            if n == "kalarm":
                prepare_kalarm(env)
            entries.append((n, [n], None, marker, peer_envs[n]))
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
                            kalarm_schedule(due_real), "bench"], env=peer_envs["kalarm"],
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

    print_summary(results, idle)
    print_floors(results)
    print_accuracy(results)
    print_cold(results)
    print_specified(results)
    print_rings(results, peer_rings)
    print_firing_targets(results)
    print_footprint(results)
    print_idle(idle, {res["label"] for res in results})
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
