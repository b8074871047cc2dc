// X11 window state that Qt's window flags do not give.
#pragma once

class QWidget;

namespace vmkt {

// Adds _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER to the
// window's _NET_WM_STATE before it is mapped, so that neither the taskbar nor
// the pager lists it. Does nothing on other window systems.
void keepOutOfTaskbar(QWidget* window);

// For the mapped window: lists it in the taskbar, the pager and the window
// switcher as a normal window (its window type _NET_WM_WINDOW_TYPE_NORMAL,
// the skip states and its transient parent dropped), or takes it out again
// (its own window type and the skip states back). Window managers that
// force tool windows out of the taskbar and refuse to iconify them (mutter)
// need the type; the states go through the window manager as the EWMH asks
// for a mapped window. Does nothing on other window systems.
void listInTaskbar(QWidget* window, bool listed);

// Asks the window manager to bring the iconified window back and activate
// it, as a pager or taskbar does: on the user's behalf, which the focus
// stealing rules let through. A window manager that keeps an iconified
// window mapped (mutter under Wayland) ignores the map that Qt sends.
void restoreIconified(QWidget* window);

} // namespace vmkt
