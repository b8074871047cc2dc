#include "ui/qt/x11_state.h"

#include <QGuiApplication>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vmkt {

namespace {

xcb_connection_t* connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

std::vector<xcb_atom_t> atoms(xcb_connection_t* c, xcb_window_t id, xcb_atom_t property) {
    std::vector<xcb_atom_t> out;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, id, property, XCB_ATOM_ATOM, 0, 64), nullptr)) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
        out.assign(values, values + n);
        std::free(reply);
    }
    return out;
}

// A message to the window manager about the window (EWMH: sent to the root).
void tellWindowManager(xcb_connection_t* c, xcb_window_t id, xcb_atom_t type, std::uint32_t d0,
                       std::uint32_t d1 = 0, std::uint32_t d2 = 0, std::uint32_t d3 = 0) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// The window type Qt gave the window, kept while it is listed as normal.
constexpr char kOwnType[] = "vmktOwnWindowType";

} // namespace

void keepOutOfTaskbar(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE)
        return;

    // Keep what is there (Qt's own "above"), add only what is missing.
    const std::vector<xcb_atom_t> present = atoms(c, id, state);
    std::vector<xcb_atom_t> add;
    for (xcb_atom_t a : wanted)
        if (a != XCB_ATOM_NONE && std::find(present.begin(), present.end(), a) == present.end())
            add.push_back(a);
    if (add.empty())
        return;
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(add.size()), add.data());
    xcb_flush(c);
}

void listInTaskbar(QWidget* window, bool listed) {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    std::vector<xcb_atom_t> newType;
    if (listed) {
        std::vector<xcb_atom_t> own = atoms(c, id, type);
        QList<uint> kept(own.begin(), own.end());
        window->setProperty(kOwnType, QVariant::fromValue(kept));
        newType = {atom(c, "_NET_WM_WINDOW_TYPE_NORMAL")};
        // A transient window counts as part of its parent's.
        xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
    } else {
        const QList<uint> own = window->property(kOwnType).value<QList<uint>>();
        newType.assign(own.begin(), own.end());
    }
    if (!newType.empty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(newType.size()), newType.data());
    // _NET_WM_STATE: 0 removes, 1 adds; the last word names the sender a
    // normal application.
    tellWindowManager(c, id, atom(c, "_NET_WM_STATE"), listed ? 0 : 1,
                      atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER"),
                      1);
    xcb_flush(c);
}

void restoreIconified(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    // _NET_ACTIVE_WINDOW from a pager (2), at no particular time.
    tellWindowManager(c, static_cast<xcb_window_t>(window->winId()), atom(c, "_NET_ACTIVE_WINDOW"),
                      2, XCB_CURRENT_TIME);
    xcb_flush(c);
}

} // namespace vmkt
