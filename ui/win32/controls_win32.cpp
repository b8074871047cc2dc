// The strip's controls: a native control for each label, field, combo box
// and button of the model, stacked as the model says, and each property the
// model changes shown on its control.
#include "ui/win32/front_win32.h"

#include "platform/windows/utf16_windows.h"
#include "ui/look.h"

#include <commctrl.h>

namespace vmkt {

namespace {

constexpr int kFirstControlId = 1000;

} // namespace

bool Win32Front::createControls() {
    tooltip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, bar_, nullptr, instance_, nullptr);
    if (tooltip_)
        SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, scale().toScreen(kTipWidth));

    const auto& all = model_->controls();
    windows_.assign(all.size(), nullptr);
    updating_ = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        Control& c = *all[i];
        // The window itself, the timers, the tray icon, the menu and the
        // painted frame have no child window.
        if (c.kind() != Kind::Label && c.kind() != Kind::EditBox && c.kind() != Kind::ComboBox &&
            c.kind() != Kind::Button)
            continue;
        HWND hwnd = createControl(c, kFirstControlId + static_cast<int>(i));
        if (!hwnd) {
            updating_ = false;
            return false;
        }
        windows_[i] = hwnd;
        controls_[hwnd] = &c;
        if (c.kind() == Kind::Label)
            written_[hwnd] = toWide(static_cast<const Label&>(c).caption());
        else if (c.kind() == Kind::Button)
            written_[hwnd] = toWide(static_cast<const Button&>(c).caption());
        // A label's own procedure answers for it (labelProc).
        if (c.kind() != Kind::Label)
            makeAccessible(hwnd);
    }
    updating_ = false;

    // Stacking where controls overlap: the fields above the unit label, which
    // lies above the status label; the hide button above the close button.
    for (const Control* c : stackingOrder(*model_))
        if (HWND hwnd = windowOf(*c))
            SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

HWND Win32Front::createControl(Control& c, int id) {
    const Rect r = scale().toScreen(c.place());
    const DWORD child = WS_CHILD | WS_CLIPSIBLINGS;
    auto make = [&](const wchar_t* cls, const std::wstring& text, DWORD style, int height) {
        return CreateWindowExW(0, cls, text.c_str(), child | style, r.x, r.y, r.w, height, bar_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                               nullptr);
    };
    HWND hwnd = nullptr;
    switch (c.kind()) {
    case Kind::Label: {
        const auto& l = static_cast<const Label&>(c);
        hwnd = make(L"STATIC", toWide(l.caption()),
                    (l.centred() ? SS_CENTER : SS_LEFT) | SS_CENTERIMAGE | SS_NOPREFIX | WS_BORDER |
                        (l.visible() ? WS_VISIBLE : 0),
                    r.h);
        if (hwnd) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            const auto previous = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(labelProc)));
            if (!staticProc_)
                staticProc_ = previous;
        }
        break;
    }
    case Kind::EditBox: {
        const auto& e = static_cast<const EditBox&>(c);
        hwnd = make(L"EDIT", toWide(e.text()),
                    ES_CENTER | ES_AUTOHSCROLL | WS_TABSTOP | (e.visible() ? WS_VISIBLE : 0), r.h);
        if (hwnd)
            SetWindowSubclass(hwnd, editProc, 1, reinterpret_cast<DWORD_PTR>(this));
        break;
    }
    case Kind::ComboBox: {
        const auto& b = static_cast<const ComboBox&>(c);
        // Drawn by the strip (drawComboItem), so that an item wider than the
        // closed box is narrowed to fit instead of cut at the arrow; the box
        // keeps its strings for the system and screen readers.
        hwnd = make(L"COMBOBOX", L"",
                    CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL |
                        WS_TABSTOP | WS_VISIBLE | (b.disabled() ? WS_DISABLED : 0),
                    scale().toScreen(kDroppedHeight));
        if (!hwnd)
            break;
        for (const Text& item : b.items())
            SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(item).c_str()));
        setFont(c, hwnd);
        SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(b.selection()), 0);
        return hwnd;
    }
    case Kind::Button: {
        const auto& b = static_cast<const Button&>(c);
        hwnd = make(L"BUTTON", toWide(b.caption()), BS_OWNERDRAW | WS_TABSTOP | WS_VISIBLE, r.h);
        if (!hwnd)
            break;
        SetWindowSubclass(hwnd, buttonProc, 1, reinterpret_cast<DWORD_PTR>(this));
        setFont(c, hwnd);
        if (tooltip_) {
            std::wstring tip = toWide(b.tip());
            TOOLINFOW ti{};
            ti.cbSize = TTTOOLINFOW_V2_SIZE;
            ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            ti.hwnd = bar_;
            ti.uId = reinterpret_cast<UINT_PTR>(hwnd);
            ti.lpszText = tip.data();
            SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        }
        return hwnd;
    }
    default:
        return nullptr;
    }
    if (hwnd)
        setFont(c, hwnd);
    return hwnd;
}

Control* Win32Front::controlOf(HWND hwnd) const {
    const auto it = controls_.find(hwnd);
    return it == controls_.end() ? nullptr : it->second;
}

HWND Win32Front::windowOf(const Control& control) const {
    const auto& all = model_->controls();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == &control)
            return windows_[i];
    return nullptr;
}

// Writes a control's text without taking the change for the user's input,
// and only when it differs, so that the caret of a field being typed into
// stays where it is. A label's or a button's text is only ever the one
// written here, so it is held against the text written last: reading it
// back from the window would cost two messages (under Wine each a round trip
// to the server for the control's subclass) at every tick.
void Win32Front::setText(HWND hwnd, const std::string& text) {
    std::wstring wide = toWide(text);
    const Control* c = controlOf(hwnd);
    const bool typed = !c || c->kind() == Kind::EditBox;
    if (typed) {
        if (windowText(hwnd) == wide)
            return;
    } else if (const auto it = written_.find(hwnd); it != written_.end() && it->second == wide) {
        return;
    }
    updating_ = true;
    SetWindowTextW(hwnd, wide.c_str());
    updating_ = false;
    if (!typed)
        written_[hwnd] = std::move(wide);
}

void Win32Front::propertyChanged(Control& control, Prop prop) {
    if (ended_)
        return;
    if (control.kind() == Kind::Window) {
        const Window& w = model_->窗口;
        switch (prop) {
        case Prop::Left:
        case Prop::Top:
            // Not while the model takes the place the user dragged it to.
            if (!updating_)
                placeBar();
            break;
        case Prop::Width:
        case Prop::Height:
            placeBar();
            break;
        case Prop::Visible:
            if (w.visible()) {
                ShowWindow(bar_, SW_SHOWNA);
                SetWindowPos(bar_, HWND_TOPMOST, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            } else {
                ShowWindow(bar_, SW_HIDE);
            }
            break;
        default:
            break;
        }
        return;
    }
    HWND hwnd = windowOf(control);
    if (!hwnd)
        return;
    auto show = [hwnd](bool v) {
        ShowWindow(hwnd, v ? SW_SHOWNA : SW_HIDE);
    };
    switch (control.kind()) {
    case Kind::EditBox: {
        const auto& e = static_cast<const EditBox&>(control);
        if (prop == Prop::Text)
            setText(hwnd, e.text());
        else if (prop == Prop::Visible)
            show(e.visible());
        else if (prop == Prop::Colour)
            InvalidateRect(hwnd, nullptr, TRUE);
        break;
    }
    case Kind::Label: {
        const auto& l = static_cast<const Label&>(control);
        if (prop == Prop::Caption)
            setText(hwnd, l.caption());
        else if (prop == Prop::Visible)
            show(l.visible());
        else if (prop == Prop::Colour)
            InvalidateRect(hwnd, nullptr, TRUE);
        break;
    }
    case Kind::ComboBox: {
        const auto& b = static_cast<const ComboBox&>(control);
        if (prop == Prop::Selection)
            SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(b.selection()), 0);
        else if (prop == Prop::Disabled)
            EnableWindow(hwnd, !b.disabled());
        break;
    }
    case Kind::Button: {
        const auto& b = static_cast<const Button&>(control);
        if (prop == Prop::Caption) {
            setText(hwnd, b.caption());
            InvalidateRect(hwnd, nullptr, TRUE);
        } else if (prop == Prop::Tip && tooltip_) {
            std::wstring tip = toWide(b.tip());
            TOOLINFOW ti{};
            ti.cbSize = TTTOOLINFOW_V2_SIZE;
            ti.hwnd = bar_;
            ti.uId = reinterpret_cast<UINT_PTR>(hwnd);
            ti.lpszText = tip.data();
            SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
        }
        break;
    }
    default:
        break;
    }
}

std::wstring Win32Front::windowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace vmkt
