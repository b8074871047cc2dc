#!/usr/bin/python3
# Stands in for a desktop's notification server on a test session bus: owns
# org.freedesktop.Notifications and records each call of Notify, one line each:
#   Notify app_icon=<icon> summary=<summary> body=<body> expire_timeout=<ms>
#          desktop-entry=<the desktop-entry hint> actions=<key,label,...>
# on one line (a line break in the summary or body is written as \n), and
# each call of CloseNotification as "Close <id>". Notifications are numbered
# from 1.
# With "actions" it advertises the capability "actions" (without it, only
# "body"), and the test can press a notification's button: the method
# Invoke(u id, s key) of the interface invalid.vemko.test.Notifications on the
# same object sends ActionInvoked and then NotificationClosed (reason 2, as a
# server that closes a notification once a button is pressed), recorded as
# "Invoked <id> <key>".
# With "tray" it also stands in for the desktop's tray host: it owns
# org.kde.StatusNotifierWatcher with a host registered, which is what makes Qt
# put its tray icon on the bus and send its messages to the notification
# server, as it does on a desktop with a StatusNotifier tray; each icon that
# registers is recorded as "Item <service>".
# Usage: fake_notifications.py BUS_ADDRESS RECORD_FILE READY_FILE [tray] [actions]
import sys

from gi.repository import Gio, GLib

address, record, ready = sys.argv[1:4]
tray = "tray" in sys.argv[4:]
actions = "actions" in sys.argv[4:]

NOTIFICATIONS = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/>
      <arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/>
      <arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/>
      <arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{sv}" name="hints"/>
      <arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u" name="id"/>
    </method>
    <method name="CloseNotification">
      <arg direction="in" type="u" name="id"/>
    </method>
    <method name="GetCapabilities">
      <arg direction="out" type="as" name="capabilities"/>
    </method>
    <method name="GetServerInformation">
      <arg direction="out" type="s" name="name"/>
      <arg direction="out" type="s" name="vendor"/>
      <arg direction="out" type="s" name="version"/>
      <arg direction="out" type="s" name="spec_version"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
</node>
"""

TEST = """
<node>
  <interface name="invalid.vemko.test.Notifications">
    <method name="Invoke">
      <arg direction="in" type="u" name="id"/>
      <arg direction="in" type="s" name="key"/>
    </method>
  </interface>
</node>
"""

WATCHER = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg direction="in" type="s" name="service"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg direction="in" type="s" name="service"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered">
      <arg type="s" name="service"/>
    </signal>
    <signal name="StatusNotifierItemUnregistered">
      <arg type="s" name="service"/>
    </signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = []
last_id = 0


def note(line):
    with open(record, "a", encoding="utf-8") as out:
        out.write(line + "\n")


def flat(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def on_notifications(conn, sender, path, interface, method, params, invocation):
    global last_id
    if method == "Notify":
        (_app, _replaces, icon, summary, body, buttons, hints, timeout) = params.unpack()
        note(f"Notify app_icon={icon} summary={flat(summary)} body={flat(body)} "
             f"expire_timeout={timeout} desktop-entry={hints.get('desktop-entry', '')} "
             f"actions={','.join(buttons)}")
        last_id += 1
        invocation.return_value(GLib.Variant("(u)", (last_id,)))
    elif method == "CloseNotification":
        (nid,) = params.unpack()
        note(f"Close {nid}")
        invocation.return_value(None)
        conn.emit_signal(None, path, interface, "NotificationClosed",
                         GLib.Variant("(uu)", (nid, 3)))
    elif method == "GetCapabilities":
        caps = ["body", "actions"] if actions else ["body"]
        invocation.return_value(GLib.Variant("(as)", (caps,)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1", "1.2")))


def on_test(conn, sender, path, interface, method, params, invocation):
    (nid, key) = params.unpack()
    note(f"Invoked {nid} {key}")
    conn.emit_signal(None, path, "org.freedesktop.Notifications", "ActionInvoked",
                     GLib.Variant("(us)", (nid, key)))
    conn.emit_signal(None, path, "org.freedesktop.Notifications", "NotificationClosed",
                     GLib.Variant("(uu)", (nid, 2)))
    invocation.return_value(None)


def on_watcher(conn, sender, path, interface, method, params, invocation):
    (service,) = params.unpack()
    if method == "RegisterStatusNotifierItem":
        # An item may give its object path only; the service is then the caller.
        name = service if not service.startswith("/") else sender
        items.append(name)
        note(f"Item {name}")
        conn.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                         GLib.Variant("(s)", (name,)))
    invocation.return_value(None)


def watcher_property(conn, sender, path, interface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


conn = Gio.DBusConnection.new_for_address_sync(
    address,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
    | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
conn.register_object("/org/freedesktop/Notifications",
                     Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS).interfaces[0],
                     on_notifications, None, None)
if actions:
    conn.register_object("/org/freedesktop/Notifications",
                         Gio.DBusNodeInfo.new_for_xml(TEST).interfaces[0],
                         on_test, None, None)
names = ["org.freedesktop.Notifications"]
if tray:
    conn.register_object("/StatusNotifierWatcher",
                         Gio.DBusNodeInfo.new_for_xml(WATCHER).interfaces[0],
                         on_watcher, watcher_property, None)
    names.append("org.kde.StatusNotifierWatcher")
for name in names:
    reply = conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                           Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit(f"could not own {name}")
open(ready, "w").close()
GLib.MainLoop().run()
