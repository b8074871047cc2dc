/*
 * Reads and writes X11 window properties over Qt's own xcb connection, to set how the window
 * manager maps the strip and to tell whether it shows it as the strip. prepareMap writes the
 * properties the window manager reads at the next map: WM_HINTS' initial state, the skip and
 * hidden atoms of _NET_WM_STATE, and the desktop. withdrawn tells whether a new map will read them
 * again. shownNormally checks the map state, WM_STATE, _NET_WM_STATE and the desktop together.
 * Each query is a blocking round trip, and without an X11 connection the functions fall back to Qt
 * or do nothing.
 */
#include "ui/qt/x11_state.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace vmkt {

namespace {

// Null when the program runs on another platform than X11; each public function tests for this
// first.
xcb_connection_t* connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// With only_if_exists 0 the server creates an unknown name; a failed reply gives XCB_ATOM_NONE,
// which matches no value read back.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The 32-bit values of a property, or nothing when the window has none of
// that type.
std::optional<std::vector<std::uint32_t>> values(xcb_connection_t* c, xcb_window_t id,
                                                 xcb_atom_t property, xcb_atom_t type) {
    // Reads at most 64 32-bit values; a failed request, or a reply of another type or format,
    // gives nullopt.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, property, type, 0, 64), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<std::vector<std::uint32_t>> out;
    if (reply->type == type && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes, so a 36-byte WM_HINTS gives 9 values.
        out.emplace(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

void setValues(xcb_connection_t* c, xcb_window_t id, xcb_atom_t property, xcb_atom_t type,
               const std::vector<std::uint32_t>& v) {
    // Replaces the whole property; the request stays queued until xcb_flush.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, property, type, 32,
                        static_cast<std::uint32_t>(v.size()), v.data());
}

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t a) {
    return std::find(v.begin(), v.end(), a) != v.end();
}

// ICCCM: WM_HINTS' flag for the initial state, and the states.
constexpr std::uint32_t kInputHint = 1, kStateHint = 2;
constexpr std::uint32_t kWithdrawn = 0, kNormal = 1, kIconic = 3;
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

} // namespace

void prepareMap(QWidget* window, bool listed) {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());

    // The state the window manager gives the window when it maps it.
    const xcb_atom_t wmHints = XCB_ATOM_WM_HINTS;
    std::vector<std::uint32_t> hints =
        values(c, id, wmHints, wmHints).value_or(std::vector<std::uint32_t>{});
    // WM_HINTS has nine 32-bit fields. When they are missing or short, fresh hints are made with
    // the input flag set, so the window still takes the focus; whole hints keep their own input
    // field.
    if (hints.size() < 9) {
        hints.resize(9, 0);
        hints[0] |= kInputHint;
        hints[1] = 1; // takes the focus when given it
    }
    // The state flag makes the window manager read hints[2], the initial state.
    hints[0] |= kStateHint;
    hints[2] = listed ? kIconic : kNormal;
    setValues(c, id, wmHints, wmHints, hints);

    const xcb_atom_t netState = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = atom(c, "_NET_WM_STATE_SKIP_PAGER");
    const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
    if (netState != XCB_ATOM_NONE) {
        std::vector<std::uint32_t> state =
            values(c, id, netState, XCB_ATOM_ATOM).value_or(std::vector<std::uint32_t>{});
        // The three atoms are removed before one side is added, so repeated calls never duplicate
        // them.
        std::erase_if(state, [&](std::uint32_t a) {
            return a == skipTaskbar || a == skipPager || a == hidden;
        });
        if (listed)
            state.push_back(hidden);
        else
            state.insert(state.end(), {skipTaskbar, skipPager});
        setValues(c, id, netState, XCB_ATOM_ATOM, state);
    }

    // On the desktop the user looks at now.
    const xcb_atom_t current = atom(c, "_NET_CURRENT_DESKTOP");
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    // Only when the root names a current desktop; a window on all desktops keeps that.
    if (const auto now = values(c, rootOf(c), current, XCB_ATOM_CARDINAL); now && !now->empty()) {
        const auto own = values(c, id, desktop, XCB_ATOM_CARDINAL);
        if (!own || own->empty() || (*own)[0] != kAllDesktops)
            setValues(c, id, desktop, XCB_ATOM_CARDINAL, {(*now)[0]});
    }
    // Sends the queued changes now, before the map that reads them.
    xcb_flush(c);
}

bool withdrawn(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c)
        return true;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    const auto state = values(c, id, wmState, wmState);
    // A missing or empty WM_STATE counts as withdrawn.
    return !state || state->empty() || (*state)[0] == kWithdrawn;
}

bool shownNormally(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c)
        return window->isVisible() && !window->isMinimized();
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable)
        return false;

    const xcb_atom_t wmState = atom(c, "WM_STATE");
    // A missing WM_STATE passes; only a present state other than normal fails.
    if (const auto state = values(c, id, wmState, wmState);
        state && !state->empty() && (*state)[0] != kNormal)
        return false;
    const auto state = values(c, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM)
                           .value_or(std::vector<std::uint32_t>{});
    // The window must carry both skip atoms and not hidden, which is what prepareMap sets when not
    // listed.
    if (contains(state, atom(c, "_NET_WM_STATE_HIDDEN")) ||
        !contains(state, atom(c, "_NET_WM_STATE_SKIP_TASKBAR")) ||
        !contains(state, atom(c, "_NET_WM_STATE_SKIP_PAGER")))
        return false;
    const auto now = values(c, rootOf(c), atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    const auto own = values(c, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
    // Skipped when either desktop property is missing.
    if (now && !now->empty() && own && !own->empty() && (*own)[0] != kAllDesktops &&
        (*own)[0] != (*now)[0])
        return false;
    return true;
}

} // namespace vmkt
