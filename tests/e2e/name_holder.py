#!/usr/bin/python3
# Holds the clock's name invalid.vemko.vmkt on the session bus the
# environment names, as a clock that does not answer would:
#   name_holder.py silent   owns the name and never reads a message
#   name_holder.py ending   owns the name and, at the first call of the
#                           application interface, ends without an answer
import os
import sys
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

NAME = "invalid.vemko.vmkt"
mode = sys.argv[1]

if mode == "silent":
    bus = dbus.SessionBus()
    bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    time.sleep(600)
elif mode == "ending":
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    def on_message(_bus, message):
        if message.get_interface() == "org.freedesktop.Application":
            os._exit(0)

    bus.add_match_string("type='method_call',interface='org.freedesktop.Application'")
    bus.add_message_filter(on_message)
    bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    GLib.MainLoop().run()
else:
    sys.exit("usage: name_holder.py silent|ending")
