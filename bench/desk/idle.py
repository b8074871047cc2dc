"""Idle wake-ups and memory beside the peers, and a peer's own ring."""

import subprocess
import time

from .base import MS, S, load, now_ns, sleep_until
from .world import (
    CpuSample, cpu_share, end_processes_with_env, rss_kb, wakeups_per_minute, window_pid)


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
