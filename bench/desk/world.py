"""The world the measures run in: the probe (bench/probe.cpp) and its events,
processes found by their environment, CPU and memory samples, page-out, a
spinning process for the loaded runs, and the peers' own session buses."""

import ctypes
import os
import re
import subprocess
import sys
import threading
import time

from .base import CLK_TCK, S, now_ns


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
    return list(armed_timers(pid).values())


def armed_timers(pid):
    """The same, by descriptor: {fd: the instant it falls due next}. A timer
    that has expired and is not armed again yet shows no instant."""
    dues = {}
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
                dues[int(fd)] = (before + after) // 2 + ns
    return dues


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


def peer_env(env, name, buses):
    """A peer's environment: its own session bus where bench/run.sh started
    one for it (`buses`: name → address; the bus carries the mark
    NAME-RUN, RUN the run's directory), marked so that the peer, the bus and
    whatever the peer starts on it can be found and ended. Gives the
    environment and the mark."""
    run = os.path.basename(env.get("VMKT_BENCH_RUN") or str(os.getpid()))
    marker = f"{name}-{run}"
    result = dict(env, VMKT_BENCH_PEER=marker)
    if name in buses:
        result["DBUS_SESSION_BUS_ADDRESS"] = buses[name]
    return result, marker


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
