#!/usr/bin/python3
# Stands in for KDE's power daemon on a test session bus: owns
# org.kde.Solid.PowerManagement, records each scheduleWakeup and clearWakeup,
# one line each:
#   scheduleWakeup <service> <path> <unix time>   (answered with cookie 7)
#   clearWakeup <cookie>
# and a moment after a scheduleWakeup calls the caller back, as the daemon
# does when it has woken the machine:
#   org.kde.PowerManagement.wakeupCallback(cookie) on the path given.
# Usage: fake_kde_power.py BUS_ADDRESS RECORD_FILE READY_FILE
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

address, record, ready = sys.argv[1:4]
IFACE = "org.kde.Solid.PowerManagement"
COOKIE = 7


def note(line):
    with open(record, "a") as out:
        out.write(line + "\n")


class PowerManagement(dbus.service.Object):
    @dbus.service.method(IFACE, in_signature="sot", out_signature="u")
    def scheduleWakeup(self, service, path, unix_time):
        note(f"scheduleWakeup {service} {path} {int(unix_time)}")

        def call_back():
            bus.get_object(service, path).wakeupCallback(
                dbus.Int32(COOKIE), dbus_interface="org.kde.PowerManagement",
                reply_handler=lambda *a: None,
                error_handler=lambda e: note(f"callback failed {e}"))
            return False

        GLib.timeout_add(100, call_back)
        return dbus.UInt32(COOKIE)

    @dbus.service.method(IFACE, in_signature="i")
    def clearWakeup(self, cookie):
        note(f"clearWakeup {int(cookie)}")


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
name = dbus.service.BusName(IFACE, bus)
manager = PowerManagement(bus, "/org/kde/Solid/PowerManagement")
open(ready, "w").close()
GLib.MainLoop().run()
