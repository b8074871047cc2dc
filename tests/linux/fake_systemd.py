#!/usr/bin/python3
# Stands in for a systemd user manager on a test session bus: owns
# org.freedesktop.systemd1 and keeps transient units, as far as the clock's
# wake-up uses them. Records each call, one line each:
#   start <unit> <mode> <properties> aux=<units>   (StartTransientUnit)
#   stop <unit> / reset <unit>                      (StopUnit, ResetFailedUnit)
#   list <patterns>                                 (ListUnitsByPatterns)
#   exit <unit>   (a service whose input ended: its process, cat, ended)
# with the properties written as name=value, separated by "; " (a file
# descriptor as "fd").
# Usage: fake_systemd.py BUS_ADDRESS RECORD_FILE READY_FILE [VERSION] [OPTION...]
# The VERSION (default 256) is the manager's; one before 254 refuses a timer
# with WakeSystem=true as systemd 252 does: the start job ends, and the timer
# is left failed with the result "resources".
# Options, each for the first timer started only (a manager under load):
#   slow-start=SECONDS  StartTransientUnit is answered that late; the calls
#                       after it wait their turn, as a busy manager's do
#   slow-job=SECONDS    the timer's start job is pending that long, the timer
#                       inactive until then
# and
#   leftover=UNIT       an active timer of that name from the start, bound to
#                       nothing (as a clock that is gone left it)
# The units held now are written to RECORD_FILE.units after each change. As
# systemd does, a stopped unit is unloaded a moment after the stop: until
# then its name is taken.
#
# What the clock relies on, modelled as systemd does it:
# - Properties are checked by name and D-Bus type against what systemd's
#   StartTransientUnit takes for the unit's type; any other is refused
#   (InvalidArgs, "Cannot set property ..."), as systemd refuses it.
# - A service given StandardInputFileDescriptor runs (ExecStart=/bin/cat) for
#   as long as that input is open: when every writer has closed it, the
#   service ends and is unloaded.
# - BindsTo= (with After=): a unit bound to one that becomes inactive, for any
#   reason, is stopped too; one started while the unit it is bound to is not
#   active does not start.
import fnmatch
import os
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

address, record, ready = sys.argv[1:4]
version = sys.argv[4] if len(sys.argv) > 4 else "256"
major = int(version.split(".")[0])
options = dict(a.split("=", 1) for a in sys.argv[5:])
slow_start = float(options.get("slow-start", 0))
slow_job = float(options.get("slow-job", 0))

MANAGER = "org.freedesktop.systemd1.Manager"
PROPS = "org.freedesktop.DBus.Properties"
ROOT = "/org/freedesktop/systemd1"

# The transient properties systemd takes, by unit type, with their D-Bus
# types (src/core/dbus-unit.c, dbus-timer.c, dbus-service.c, dbus-execute.c),
# as far as a clock could use them.
COMMON = {
    "Description": "s",
    "BindsTo": "as",
    "PartOf": "as",
    "Requires": "as",
    "Wants": "as",
    "After": "as",
    "Before": "as",
    "CollectMode": "s",
}
ACCEPTED = {
    "timer": dict(COMMON, TimersCalendar="a(ss)", OnCalendar="s", WakeSystem="b",
                  AccuracyUSec="t", RemainAfterElapse="b", Persistent="b", Unit="s"),
    "service": dict(COMMON, ExecStart="a(sasb)", Type="s", RemainAfterExit="b",
                    StandardInputFileDescriptor="h", StandardOutputFileDescriptor="h",
                    StandardErrorFileDescriptor="h"),
}


def note(line):
    with open(record, "a") as out:
        out.write(line + "\n")


def show(value):
    if isinstance(value, dbus.types.UnixFd):
        return "fd"
    if isinstance(value, dbus.Boolean):
        return "true" if value else "false"
    if isinstance(value, (dbus.Array, list)):
        return "[" + ", ".join(show(v) for v in value) + "]"
    if isinstance(value, (dbus.Struct, tuple)):
        return "(" + ", ".join(show(v) for v in value) + ")"
    if isinstance(value, (dbus.String, str)):
        return str(value)
    return str(int(value))


def signature(value):
    """The D-Bus type of a value as dbus-python hands it over."""
    if isinstance(value, dbus.types.UnixFd):
        return "h"
    if isinstance(value, dbus.Boolean):
        return "b"
    if isinstance(value, dbus.UInt64):
        return "t"
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return "s" if isinstance(value, dbus.String) else "o"
    if isinstance(value, dbus.Array):
        return "a" + str(value.signature)
    if isinstance(value, dbus.Struct):
        return "(" + "".join(signature(v) for v in value) + ")"
    return type(value).__name__


def escape(name):
    return "".join(c if c.isalnum() else "_%02x" % ord(c) for c in name)


class NoSuchUnit(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.systemd1.NoSuchUnit"


class UnitExists(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.systemd1.UnitExists"


class InvalidArgs(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.InvalidArgs"


units = {}  # name -> Unit
timers_started = 0


def save():
    with open(record + ".units", "w") as out:
        for name, unit in sorted(units.items()):
            out.write(f"{name} {unit.state} {unit.result}\n")


class Unit(dbus.service.Object):
    def __init__(self, name, state, properties=()):
        self.name = name
        self.state = state
        self.result = "success"
        self.job = 0
        self.input = None  # (fd, watch) of a service fed from the caller
        self.properties = {str(k): v for k, v in properties}
        self.path = ROOT + "/unit/" + escape(name)
        dbus.service.Object.__init__(self, bus, self.path)
        units[name] = self

    def bound_to(self):
        return [str(n) for n in self.properties.get("BindsTo", [])]

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if prop == "ActiveState":
            return dbus.String(self.state, variant_level=1)
        if prop == "Result":
            return dbus.String(self.result, variant_level=1)
        if prop == "Job":
            path = ROOT + "/job/%d" % self.job if self.job else "/"
            return dbus.Struct((dbus.UInt32(self.job), dbus.ObjectPath(path)), signature="uo",
                               variant_level=1)
        raise dbus.DBusException("no property " + prop)

    def drop(self):
        self.remove_from_connection()
        del units[self.name]

    def end_input(self):
        if self.input is not None:
            fd, watch = self.input
            GLib.source_remove(watch)
            os.close(fd)
            self.input = None

    def deactivate(self):
        """Becomes inactive (a stop, or its process ended): unloaded a moment
        later, and whatever is bound to it is stopped too."""
        self.job = 0
        self.end_input()
        if self.state == "failed":
            return
        self.state = "inactive"

        def unload():
            if units.get(self.name) is self and self.state == "inactive":
                self.drop()
                collect()
                save()
            return False

        GLib.timeout_add(30, unload)
        for other in list(units.values()):
            if self.name in other.bound_to() and other.state == "active":
                other.deactivate()


def collect():
    """Unloads the inactive units that nothing refers to any more: the
    service of a timer that is gone, as systemd's garbage collection does."""
    dropped = True
    while dropped:
        dropped = False
        for unit in list(units.values()):
            if unit.state != "inactive" or unit.job:
                continue
            bound = any(unit.name in other.bound_to() for other in units.values())
            triggered = unit.name.endswith(".service") and unit.name[:-8] + ".timer" in units
            if not bound and not triggered:
                unit.drop()
                dropped = True


def input_ended(fd, condition, unit):
    # The service's cat reads its input; at its end (or an error) cat ends.
    if condition & GLib.IO_IN:
        try:
            data = os.read(fd, 4096)
        except OSError:
            data = b""
        if data:
            return True
    unit.input = None
    os.close(fd)
    note(f"exit {unit.name}")
    unit.deactivate()
    save()
    return False


def check_properties(kind, properties):
    accepted = ACCEPTED.get(kind, COMMON)
    for k, v in properties:
        want = accepted.get(str(k))
        if want is None or signature(v) != want:
            raise InvalidArgs(f"Cannot set property {k}, or unknown property.")


class Manager(dbus.service.Object):
    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if prop == "Version":
            return dbus.String(version, variant_level=1)
        raise dbus.DBusException("no property " + prop)

    @dbus.service.method(MANAGER, in_signature="ssa(sv)a(sa(sv))", out_signature="o")
    def StartTransientUnit(self, name, mode, properties, aux):
        global timers_started
        name = str(name)
        shown = "; ".join(f"{k}={show(v)}" for k, v in properties)
        shown_aux = " ".join(
            f"{a}[{'; '.join(f'{k}={show(v)}' for k, v in p)}]" for a, p in aux)
        note(f"start {name} {mode} {shown} aux={shown_aux}")
        kind = name.rsplit(".", 1)[-1]
        first_timer = kind == "timer" and timers_started == 0
        if kind == "timer":
            timers_started += 1
        if first_timer and slow_start:
            # Busy: this call and every one after it wait.
            time.sleep(slow_start)
        check_properties(kind, properties)
        for a, p in aux:
            check_properties(str(a).rsplit(".", 1)[-1], p)
        for n in [name] + [str(a) for a, _ in aux]:
            if n in units:
                raise UnitExists(f"Unit {n} was already loaded")
        for a, p in aux:
            Unit(str(a), "inactive", p)
        unit = Unit(name, "active", properties)
        stdin = unit.properties.get("StandardInputFileDescriptor")
        if stdin is not None:
            fd = stdin.take()
            watch = GLib.io_add_watch(fd, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, input_ended,
                                      unit)
            unit.input = (fd, watch)
        wake = bool(unit.properties.get("WakeSystem", False))
        if any(units.get(b) is None or units[b].state != "active" for b in unit.bound_to()):
            # Bound to a unit that is not running (After=): the start job
            # fails for the dependency and the unit stays inactive.
            unit.state = "inactive"
            unit.result = "dependency"
        elif wake and major < 254:
            unit.state = "failed"
            unit.result = "resources"
        elif first_timer and slow_job:
            unit.state = "inactive"
            unit.job = 7

            def started():
                if units.get(name) is unit and unit.job:
                    unit.job = 0
                    unit.state = "active"
                    save()
                return False

            GLib.timeout_add(int(slow_job * 1000), started)
        save()
        return dbus.ObjectPath(ROOT + "/job/1")

    @dbus.service.method(MANAGER, in_signature="ss", out_signature="o")
    def StopUnit(self, name, mode):
        note(f"stop {name}")
        unit = units.get(str(name))
        if unit is None:
            raise NoSuchUnit(f"Unit {name} not loaded.")
        # A stopped transient unit goes a moment later; a failed one stays
        # until reset.
        unit.deactivate()
        save()
        return dbus.ObjectPath(ROOT + "/job/2")

    @dbus.service.method(MANAGER, in_signature="s")
    def ResetFailedUnit(self, name):
        note(f"reset {name}")
        unit = units.get(str(name))
        if unit is None:
            raise NoSuchUnit(f"Unit {name} not loaded.")
        if unit.state == "failed":
            unit.drop()
        save()

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o")
    def GetUnit(self, name):
        unit = units.get(str(name))
        if unit is None:
            raise NoSuchUnit(f"Unit {name} not loaded.")
        return dbus.ObjectPath(unit.path)

    @dbus.service.method(MANAGER, in_signature="asas", out_signature="a(ssssssouso)")
    def ListUnitsByPatterns(self, states, patterns):
        note("list " + " ".join(str(p) for p in patterns))
        listed = []
        for name, unit in sorted(units.items()):
            if patterns and not any(fnmatch.fnmatchcase(name, str(p)) for p in patterns):
                continue
            if states and unit.state not in [str(s) for s in states]:
                continue
            sub = {"active": "running", "failed": "failed"}.get(unit.state, "dead")
            listed.append((name, "", "loaded", unit.state, sub, "", dbus.ObjectPath(unit.path),
                           dbus.UInt32(unit.job), "", dbus.ObjectPath("/")))
        return listed


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
name = dbus.service.BusName("org.freedesktop.systemd1", bus)
manager = Manager(bus, ROOT)
if "leftover" in options:
    Unit(options["leftover"], "active", [("WakeSystem", dbus.Boolean(True))])
save()
open(ready, "w").close()
GLib.MainLoop().run()
