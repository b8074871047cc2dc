#!/usr/bin/python3
# Stands in for systemd-logind on a test bus: owns org.freedesktop.login1 and
# records each call of the manager's PowerOff and Suspend, one line each:
#   <method> <signature> <arguments> no_reply=<flag>
# Usage: fake_logind.py BUS_ADDRESS RECORD_FILE READY_FILE [refuse]
# With "refuse" every call is answered with an access-denied error, as
# logind does for callers without the right. On SIGUSR1 it announces a sleep
# and the resume after it: PrepareForSleep(true), then PrepareForSleep(false).
# Inhibit hands out the write end of a pipe, as logind hands out its FIFO,
# and records "Inhibit <what> <who> <why> <mode>", then "released" once every
# copy of that end is closed.
import os
import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

address, record, ready = sys.argv[1:4]
refuse = sys.argv[4:] == ["refuse"]

MANAGER = "org.freedesktop.login1.Manager"


class AccessDenied(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.AccessDenied"


class Manager(dbus.service.Object):
    def note(self, method, message):
        args = " ".join(repr(a) for a in message.get_args_list())
        with open(record, "a") as out:
            out.write(f"{method} {message.get_signature()} {args} "
                      f"no_reply={message.get_no_reply()}\n")
        if refuse:
            raise AccessDenied("not allowed")

    @dbus.service.method(MANAGER, in_signature="b", message_keyword="message")
    def PowerOff(self, interactive, message):
        self.note("PowerOff", message)

    @dbus.service.method(MANAGER, in_signature="b", message_keyword="message")
    def Suspend(self, interactive, message):
        self.note("Suspend", message)

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h",
                         message_keyword="message")
    def Inhibit(self, what, who, why, mode, message):
        with open(record, "a") as out:
            out.write(f"Inhibit {what} {who} {why} {mode}\n")
        if refuse:
            raise AccessDenied("not allowed")
        r, w = os.pipe()

        def closed(fd, condition):
            with open(record, "a") as out:
                out.write("released\n")
            os.close(fd)
            return False

        GLib.io_add_watch(r, GLib.IO_HUP | GLib.IO_ERR, closed)
        fd = dbus.types.UnixFd(w)
        os.close(w)
        return fd

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, starting):
        pass


def sleep_and_resume():
    manager.PrepareForSleep(True)
    manager.PrepareForSleep(False)
    return True


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
name = dbus.service.BusName("org.freedesktop.login1", bus)
manager = Manager(bus, "/org/freedesktop/login1")
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, sleep_and_resume)
open(ready, "w").close()
GLib.MainLoop().run()
