"""The clock, the strip's places and the small formatting every part shares."""

import math
import os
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
# How long before an alarm the programs ready their sound output (kWarmUpLeadS).
WARM_UP_LEAD_S = 5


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


def fmt_cpu(share):
    if share is None:
        return "–"
    stat, sched, span = share
    return f"{stat:.3f} % ({sched:.3f} %)"


def percentile(values, q):
    """The nearest-rank percentile: of 59 ticks, the 99th is the worst."""
    if not values:
        return None
    v = sorted(values)
    return v[max(0, math.ceil(q / 100 * len(v)) - 1)]


# Where the status label stands in every strip, the floors' too.
STATUS_LABEL = (52, 1, 128, 20)


def mb(kb):
    return "–" if kb is None else f"{kb / 1024:.1f} MB"


def verdict(ok):
    return "met" if ok else "**missed**"


def sched_cpu(share):
    """The share of a core from schedstat (exact to the ns), or None."""
    return None if share is None else share[1]
