// X11 window state that Qt's window flags do not give.
#pragma once

class QWidget;

namespace vmkt {

// Sets what the window manager reads when the withdrawn window is mapped:
// its initial state (normal, or iconic when `listed`), _NET_WM_STATE with
// _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER (or without them
// and hidden, when `listed`, so that the taskbar and the pager list it), and
// the current desktop. What else is in _NET_WM_STATE (Qt's own "above")
// stays. Does nothing on other window systems.
void prepareMap(QWidget* window, bool listed);

// Whether the window manager has let the window go since it was unmapped
// (WM_STATE withdrawn or gone): only then does the next map make it read
// the window's state anew. True on other window systems.
bool withdrawn(QWidget* window);

// Whether the window is on the screen as a shown window: mapped, not
// iconified, not hidden, on the current desktop (or on all of them), and
// out of the taskbar and the pager. False on other window systems only
// when Qt does not show it.
bool shownNormally(QWidget* window);

} // namespace vmkt
