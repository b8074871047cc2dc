// A record of the inputs the program receives, for the end-to-end tests: with
// VMKT_INPUT_TRACE naming a file, one line is appended there for each input
// that reaches the program. The tests read it to tell an input that never
// reached the program from one it did not act on.
#pragma once

class QObject;
class QSystemTrayIcon;
class QWidget;

namespace vmkt {

// Starts the trace when VMKT_INPUT_TRACE names a file, for the strip and the
// tray icon; it ends with `owner`. Call it before the view connects its own
// handlers, so that a line is there before the input's effect. Lines: "tray
// DoubleClick" (an activation of the icon, by its reason), "strip right
// release" (the right button let go over the strip) and "menu key Up" (a key
// that reached the open menu).
void installInputTrace(QWidget& strip, QSystemTrayIcon& tray, QObject& owner);

} // namespace vmkt
