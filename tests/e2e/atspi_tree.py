"""Reads the running clock's accessibility tree over AT-SPI, as a screen
reader would, and checks what it is told: each button by its caption or tip,
each time field by its unit word, each combo box by its current text, the
status label by its text; then presses 开始 through AT-SPI and waits for the
status label's new text to be announced.

    atspi_tree.py APP_NAME

Prints one line per control; exits 1 on the first thing missing.
"""
import sys
import time

import pyatspi
from gi.repository import GLib

APP = sys.argv[1]


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def find_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APP:
            return app
    return None


def walk(node, out):
    for child in node:
        if child is None:
            continue
        out.append(child)
        walk(child, out)


deadline = time.monotonic() + 20
app = find_app()
while app is None and time.monotonic() < deadline:
    time.sleep(0.1)
    app = find_app()
if app is None:
    fail("no application %r on the accessibility bus" % APP)

nodes = []
# The strip's window and its children come once the toolkit has made them.
while time.monotonic() < deadline:
    nodes = []
    walk(app, nodes)
    if any(n.getRoleName() == "push button" for n in nodes):
        break
    time.sleep(0.1)

seen = set()
for n in nodes:
    role, name, description = n.getRoleName(), n.name, n.description
    print("%s | %s | %s" % (role, name, description))
    seen.add((role, name))

expected = [
    ("push button", "开始"),
    ("push button", "隐藏到托盘"),
    ("push button", "关闭软件"),
    ("text", "时"),
    ("text", "分"),
    ("text", "秒"),
    ("combo box", "倒计"),
    ("combo box", "Vemko叫"),
    ("label", "     时    分    秒"),
]
for want in expected:
    if want not in seen:
        fail("nothing shown as %s %r" % want)
    print("ok: %s %r" % want)

start = next(n for n in nodes if n.getRoleName() == "push button" and n.name == "开始")
if start.description != "启动计时":
    fail("开始 is described as %r, not by its tip" % start.description)

# The announcement of the status text when the countdown starts.
announced = []
loop = GLib.MainLoop()


def on_event(event):
    source = event.source
    if source is not None and source.getRoleName() == "label" and source.name.startswith("剩余"):
        announced.append(source.name)
        loop.quit()


pyatspi.Registry.registerEventListener(on_event, "object:property-change:accessible-name")
GLib.timeout_add(10000, loop.quit)
GLib.idle_add(lambda: start.queryAction().doAction(0) and False)
loop.run()
if not announced:
    fail("no announcement of the status text after 开始 was pressed")
print("ok: announced %r" % announced[0])
stop = [n for n in nodes if n.getRoleName() == "push button" and n.name == "停止"]
walk_after = []
walk(app, walk_after)
if not any(n.getRoleName() == "push button" and n.name == "停止" for n in walk_after):
    fail("the start button is not called 停止 while the countdown runs")
print("ok: the start button is now called 停止")
