#!/usr/bin/python3
"""The program's icon on a StatusNotifier host, as the host (a panel) sees it.

    sni.py item PID            the icon's bus name, once the host's watcher
                               lists it (exit 1 otherwise)
    sni.py menu PID            the exported menu, one line an entry, as the
                               host reads it: the item's Menu property, then
                               AboutToShow and GetLayout on that object
    sni.py click PID LABEL...  chooses the entry with that label path (a
                               submenu's label, then the item's), as the host
                               does: AboutToShow, GetLayout, Event "clicked"
    sni.py activate PID [N]    N activations (a click on the icon), sent
                               together so that they arrive together

The session bus is DBUS_SESSION_BUS_ADDRESS.
"""
import sys
import time

import dbus

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def item_name(bus, pid):
    """The bus name of the process's item that the watcher lists."""
    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher", introspect=False)
    registered = watcher.Get(WATCHER, "RegisteredStatusNotifierItems",
                             dbus_interface=dbus.PROPERTIES_IFACE)
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus", introspect=False)
    for entry in registered:
        name = str(entry).split("/", 1)[0]
        try:
            owner = daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus")
        except dbus.DBusException:
            continue
        if int(owner) == pid:
            return name
    return None


def layout(bus, name):
    item = bus.get_object(name, "/StatusNotifierItem", introspect=False)
    path = item.Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    menu = bus.get_object(name, path, introspect=False)
    menu.AboutToShow(dbus.Int32(0), dbus_interface=MENU)
    _revision, root = menu.GetLayout(dbus.Int32(0), dbus.Int32(-1),
                                     dbus.Array([], signature="s"), dbus_interface=MENU)
    return str(path), menu, root


def entries(node, parents=()):
    """(label path, properties, id) of each entry below node, in order."""
    for child in node[2]:
        ident, props, _children = child
        label = str(props.get("label", ""))
        if props.get("type") == "separator":
            yield parents + ("-",), props, int(ident)
            continue
        yield parents + (label,), props, int(ident)
        if props.get("children-display") == "submenu" or child[2]:
            yield from entries(child, parents + (label,))


def describe(path, props):
    line = "/".join(path)
    if props.get("type") == "separator":
        return line
    if not props.get("enabled", True):
        line += " (disabled)"
    if props.get("toggle-type"):
        line += " [x]" if props.get("toggle-state", 0) == 1 else " [ ]"
    if not props.get("visible", True):
        line += " (hidden)"
    return line


def main():
    bus = dbus.SessionBus()
    command, pid = sys.argv[1], int(sys.argv[2])
    name = item_name(bus, pid)
    if name is None:
        print("no StatusNotifierItem of process %d is registered with the watcher" % pid)
        return 1
    if command == "item":
        print(name)
        return 0
    if command == "activate":
        count = int(sys.argv[3]) if len(sys.argv) > 3 else 1
        item = bus.get_object(name, "/StatusNotifierItem", introspect=False)
        for _ in range(count):
            item.Activate(dbus.Int32(0), dbus.Int32(0), dbus_interface=ITEM,
                          ignore_reply=True)
        bus.flush()
        return 0
    path, menu, root = layout(bus, name)
    if command == "menu":
        print("Menu " + path)
        for label, props, _ident in entries(root):
            print(describe(label, props))
        return 0
    if command == "click":
        wanted = tuple(sys.argv[3:])
        for label, props, ident in entries(root):
            if label == wanted:
                menu.Event(dbus.Int32(ident), "clicked", dbus.Int32(0, variant_level=1),
                           dbus.UInt32(int(time.time()) & 0xFFFFFFFF), dbus_interface=MENU)
                return 0
        print("no entry " + "/".join(wanted))
        return 1
    print("unknown command " + command)
    return 2


if __name__ == "__main__":
    sys.exit(main())
