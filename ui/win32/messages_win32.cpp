// The messages of the two windows. The owner window, never shown, takes the
// window timers, the model's queue and the tray icon's messages; the strip
// takes the drag, the controls' colours and commands, and the close requests.
#include "ui/win32/front_win32.h"

#include "platform/windows/utf16_windows.h"
#include "ui/look.h"

namespace vmkt {

namespace {

Win32Front* frontOf(HWND hwnd) {
    return reinterpret_cast<Win32Front*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK bootstrapProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace

LRESULT CALLBACK Win32Front::ownerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (Win32Front* f = frontOf(hwnd))
        return f->onOwner(hwnd, msg, wp, lp);
    return bootstrapProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK Win32Front::barProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (Win32Front* f = frontOf(hwnd))
        return f->onBar(hwnd, msg, wp, lp);
    return bootstrapProc(hwnd, msg, wp, lp);
}

LRESULT Win32Front::onOwner(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
        // A new notification area: the icon goes in again.
        if (!ended_)
            addTrayIcon();
        return 0;
    }
    if (msg == showRequest_ && showRequest_ != 0) {
        // A later start: the strip is shown as the tray menu's 显示界面 shows it.
        if (!model_ || ended_)
            return FALSE;
        model_->显示界面.userSelect();
        settle();
        return TRUE;
    }
    switch (msg) {
    case WM_TIMER:
        if (const auto timer = timers_.onTimer(wp); timer && model_ && !ended_) {
            model_->tick(*timer);
            settle();
        }
        return 0;
    case kRunQueued:
        settle();
        return 0;
    case kTrayMessage:
        if (!model_ || ended_ || wp != kTrayId)
            return 0;
        if (LOWORD(lp) == WM_LBUTTONDBLCLK) {
            model_->托盘图标1.userDoubleClick();
            settle();
        } else if (LOWORD(lp) == WM_RBUTTONUP) {
            model_->托盘图标1.userRightRelease();
            settle();
        }
        return 0;
    case WM_POWERBROADCAST:
        // Every top-level window hears it; this one alone passes it on, once.
        if ((wp == PBT_APMRESUMEAUTOMATIC || wp == PBT_APMRESUMESUSPEND) && model_ && !ended_) {
            model_->窗口.systemResumed();
            settle();
        }
        return TRUE;
    case WM_CLOSE:
        // Not the user's window: a close request goes to the strip alone.
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

LRESULT Win32Front::onBar(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_NCHITTEST: {
        // The background, the labels (which let the hit through) and the frame
        // drag the strip like a title bar.
        const LRESULT hit = DefWindowProcW(hwnd, msg, wp, lp);
        return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONUP:
        return 0;
    case WM_PAINT:
        paintBar();
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
        auto* dc = reinterpret_cast<HDC>(wp);
        Colour colour = kBlack;
        int face = COLOR_BTNFACE;
        if (Control* c = controlOf(reinterpret_cast<HWND>(lp))) {
            if (c->kind() == Kind::Label)
                colour = static_cast<Label*>(c)->colour();
            else if (c->kind() == Kind::EditBox)
                colour = static_cast<EditBox*>(c)->colour();
            else if (c->kind() == Kind::ComboBox && !static_cast<ComboBox*>(c)->disabled())
                face = COLOR_WINDOW; // the closed box: black on a white field
        }
        SetTextColor(dc, colour);
        SetBkColor(dc, GetSysColor(face));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(face));
    }
    case WM_MOVE:
        // Where the user dragged the strip becomes the window's place.
        if (model_ && !ended_ && !updating_ && IsWindowVisible(hwnd)) {
            RECT r;
            GetWindowRect(hwnd, &r);
            updating_ = true;
            model_->窗口.userMoved(scale().toLogical(r.left), scale().toLogical(r.top));
            updating_ = false;
            settle();
        }
        return 0;
    case WM_DPICHANGED:
        // Moved to a screen of another density, or the scale changed.
        if (model_ && !ended_)
            dpiChanged(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
        return 0;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        if (item.CtlType == ODT_COMBOBOX)
            drawComboItem(item);
        else
            drawButton(item);
        return TRUE;
    }
    case WM_COMMAND: {
        Control* c = controlOf(reinterpret_cast<HWND>(lp));
        if (!c || updating_ || ended_)
            return 0;
        const WORD code = HIWORD(wp);
        if (c->kind() == Kind::EditBox && code == EN_CHANGE) {
            static_cast<EditBox*>(c)->userEdit(toUtf8(windowText(reinterpret_cast<HWND>(lp))));
            settle();
        } else if (c->kind() == Kind::ComboBox && code == CBN_SELENDOK) {
            const auto index = SendMessageW(reinterpret_cast<HWND>(lp), CB_GETCURSEL, 0, 0);
            static_cast<ComboBox*>(c)->userChoose(static_cast<int>(index));
            settle();
        } else if (c->kind() == Kind::Button && code == BN_CLICKED) {
            sound_.click();
            static_cast<Button*>(c)->userClick();
            settle();
        }
        return 0;
    }
    case WM_CLOSE:
        // A close request: the model decides, and ends the program at once
        // when it lets the window close.
        if (model_ && !ended_) {
            model_->closeRequest();
            settle();
        }
        return 0;
    case WM_QUERYENDSESSION:
        // The system asks whether the session may end: the model answers
        // (an armed alarm asks the user) and nothing ends yet, since another
        // program may still cancel the logoff or shutdown.
        if (!model_ || ended_)
            return TRUE;
        return model_->queryEndSession() ? TRUE : FALSE;
    case WM_ENDSESSION:
        // The session ends (TRUE) or was cancelled (FALSE). The system may
        // end the process as soon as this returns: the window is destroyed
        // before, also when a message box or the input box is open, whose
        // loops are asked to end and cannot return before this does.
        if (wp && model_ && !ended_) {
            if (model_->modalDepth() == 0) {
                model_->endSession();
                settle();
            } else {
                endBoxes();
                model_->endSessionNow();
            }
        }
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

} // namespace vmkt
