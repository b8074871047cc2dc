"""The timer benchmarks (bench/timers_qt.cpp, bench/timers_win32.cpp) side by
side."""

import subprocess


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
