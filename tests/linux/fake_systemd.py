#!/usr/bin/python3
# Stands in for a systemd user manager on a test session bus: owns
# org.freedesktop.systemd1 and keeps transient units, as far as the clock's
# wake-up uses them. Records each call, one line each:
#   start <unit> <mode> <properties> aux=<units>   (StartTransientUnit)
#   stop <unit> / reset <unit>                      (StopUnit, ResetFailedUnit)
# with the properties written as name=value, separated by "; ".
# Usage: fake_systemd.py BUS_ADDRESS RECORD_FILE READY_FILE [VERSION]
# The VERSION (default 256) is the manager's; one before 254 refuses a timer
# with WakeSystem=true as systemd 252 does: the start job ends, and the timer
# is left failed with the result "resources".
# The units held now are written to RECORD_FILE.units after each change. As
# systemd does, a stopped unit is unloaded a moment after the stop: until
# then its name is taken.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

address, record, ready = sys.argv[1:4]
version = sys.argv[4] if len(sys.argv) > 4 else "256"
major = int(version.split(".")[0])

MANAGER = "org.freedesktop.systemd1.Manager"
PROPS = "org.freedesktop.DBus.Properties"
ROOT = "/org/freedesktop/systemd1"


def note(line):
    with open(record, "a") as out:
        out.write(line + "\n")


def show(value):
    if isinstance(value, dbus.Boolean):
        return "true" if value else "false"
    if isinstance(value, (dbus.Array, list)):
        return "[" + ", ".join(show(v) for v in value) + "]"
    if isinstance(value, (dbus.Struct, tuple)):
        return "(" + ", ".join(show(v) for v in value) + ")"
    if isinstance(value, (dbus.String, str)):
        return str(value)
    return str(int(value))


def escape(name):
    return "".join(c if c.isalnum() else "_%02x" % ord(c) for c in name)


class NoSuchUnit(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.systemd1.NoSuchUnit"


class UnitExists(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.systemd1.UnitExists"


units = {}  # name -> Unit


def save():
    with open(record + ".units", "w") as out:
        for name, unit in sorted(units.items()):
            out.write(f"{name} {unit.state} {unit.result}\n")


class Unit(dbus.service.Object):
    def __init__(self, name, state):
        self.name = name
        self.state = state
        self.result = "success"
        self.path = ROOT + "/unit/" + escape(name)
        dbus.service.Object.__init__(self, bus, self.path)
        units[name] = self

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if prop == "ActiveState":
            return dbus.String(self.state, variant_level=1)
        if prop == "Result":
            return dbus.String(self.result, variant_level=1)
        if prop == "Job":
            return dbus.Struct((dbus.UInt32(0), dbus.ObjectPath("/")), signature="uo",
                               variant_level=1)
        raise dbus.DBusException("no property " + prop)

    def drop(self):
        self.remove_from_connection()
        del units[self.name]


class Manager(dbus.service.Object):
    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if prop == "Version":
            return dbus.String(version, variant_level=1)
        raise dbus.DBusException("no property " + prop)

    @dbus.service.method(MANAGER, in_signature="ssa(sv)a(sa(sv))", out_signature="o")
    def StartTransientUnit(self, name, mode, properties, aux):
        shown = "; ".join(f"{k}={show(v)}" for k, v in properties)
        shown_aux = " ".join(
            f"{a}[{'; '.join(f'{k}={show(v)}' for k, v in p)}]" for a, p in aux)
        note(f"start {name} {mode} {shown} aux={shown_aux}")
        for n in [name] + [a for a, _ in aux]:
            if n in units:
                raise UnitExists(f"Unit {n} was already loaded")
        for a, _ in aux:
            Unit(str(a), "inactive")
        wake = any(k == "WakeSystem" and bool(v) for k, v in properties)
        unit = Unit(str(name), "active")
        if wake and major < 254:
            unit.state = "failed"
            unit.result = "resources"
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
        if unit.state != "failed":
            unit.state = "inactive"

            def unload():
                if units.get(unit.name) is unit and unit.state == "inactive":
                    unit.drop()
                    save()
                return False

            GLib.timeout_add(30, unload)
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


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
name = dbus.service.BusName("org.freedesktop.systemd1", bus)
manager = Manager(bus, ROOT)
save()
open(ready, "w").close()
GLib.MainLoop().run()
