// How the strip and its controls draw themselves and take the pointer and
// the keys: the grey frame, the flat buttons, the labels and the fields.
#include "ui/win32/front_win32.h"

#include "platform/windows/utf16_windows.h"
#include "ui/look.h"
#include "ui/win32/input_box_win32.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

namespace vmkt {

void Win32Front::paintBar() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(bar_, &ps);
    // The grey frame around the start button; a line of whole pixels, inside
    // the frame's place at any density.
    const Rect r = scale().toScreen(model_->外形框1.place());
    const int line = scale().lineWidth();
    HPEN pen = CreatePen(line > 1 ? PS_INSIDEFRAME : PS_SOLID, line, kFrameGrey);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.x, r.y, r.x + r.w, r.y + r.h);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    EndPaint(bar_, &ps);
}

// Flat: no edge and no focus rectangle in any state, the caption in the
// colour of the state, one pixel right and down while pressed.
void Win32Front::drawButton(const DRAWITEMSTRUCT& item) {
    Control* c = controlOf(item.hwndItem);
    if (!c || c->kind() != Kind::Button)
        return;
    const auto& b = *static_cast<Button*>(c);
    const ButtonLook look = buttonLook(*model_, b);
    const bool pressed = item.itemState & ODS_SELECTED;
    const bool focused = item.itemState & ODS_FOCUS;
    const auto h = hover_.find(item.hwndItem);
    const bool over = h != hover_.end() && h->second;
    const COLORREF colour = over || pressed ? look.hot : focused ? look.focus : look.normal;

    HDC dc = item.hDC;
    FillRect(dc, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    const std::wstring caption = toWide(b.caption());
    HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    RECT area = item.rcItem;
    if (pressed)
        OffsetRect(&area, 1, 1);
    // Centred both ways, wrapped at word breaks if it were too wide.
    RECT measure = area;
    const UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
    const int height = DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &measure,
                                 format | DT_CALCRECT);
    area.top += (area.bottom - area.top - height) / 2;
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &area, format);
    SelectObject(dc, oldFont);
}

// Where a line of text starts that is centred in a height: the labels draw
// their captions there, and the fields are given the margin that puts their
// digits there too.
static int centredLineTop(int height, const TEXTMETRICW& metrics) {
    return (height - static_cast<int>(metrics.tmHeight) + 1) / 2;
}

namespace {

// How far right of where it starts a line of text leaves ink: its advance
// less the last character's right-side bearing.
int inkWidth(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ABC abc{};
    if (!text.empty() && GetCharABCWidthsW(dc, text.back(), text.back(), &abc))
        return static_cast<int>(size.cx) - abc.abcC;
    return static_cast<int>(size.cx);
}

// Below this share of its width a face is hard to read: a text that needs
// more is drawn that narrow and stays cut.
constexpr double kNarrowest = 0.7;

} // namespace

// The closed field in the colours the strip handed the box (WM_CTLCOLOREDIT,
// or grey text while it is disabled), over the background the box has
// filled; the open list black on white; the chosen entry highlighted. The
// text starts one pixel in, as the system's own boxes draw it. One whose ink
// would run past the item is drawn narrowed (scaled across by the world
// transform) to end a pixel short of it, not cut at the arrow.
void Win32Front::drawComboItem(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    const RECT area = item.rcItem;
    const bool field = item.itemState & ODS_COMBOBOXEDIT;
    if (item.itemState & ODS_SELECTED) {
        FillRect(dc, &area, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else if (!field) {
        FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    }
    const auto length = item.itemID == static_cast<UINT>(-1)
                            ? 0
                            : SendMessageW(item.hwndItem, CB_GETLBTEXTLEN, item.itemID, 0);
    if (length > 0) {
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        SendMessageW(item.hwndItem, CB_GETLBTEXT, item.itemID,
                     reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(length));
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
        SetBkMode(dc, TRANSPARENT);
        SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        const int x = area.left + 1;
        const int y = area.top + centredLineTop(area.bottom - area.top, metrics);
        const int room = area.right - x;
        const int ink = inkWidth(dc, text);
        if (ink > room && SetGraphicsMode(dc, GM_ADVANCED)) {
            // Each glyph's advance is rounded to whole pixels at the scale
            // it is drawn at: the width is measured at each scale tried (in
            // logical units, which the scale turns into pixels), from the
            // share that is missing down to the narrowest.
            for (double scale = std::min(1.0, (room - 1.0) / ink);; scale -= 0.01) {
                scale = std::max(scale, kNarrowest);
                const XFORM across{static_cast<FLOAT>(scale),           0, 0, 1,
                                   static_cast<FLOAT>((1 - scale) * x), 0};
                SetWorldTransform(dc, &across);
                if (scale <= kNarrowest || inkWidth(dc, text) * scale <= room - 1)
                    break;
            }
        }
        TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
        RestoreDC(dc, saved);
    }
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(dc, &area);
}

// The labels: the caption laid out by the strip's rule (layOutLabel), and a
// one-pixel border that is black whatever the system's frame colour.
WNDPROC Win32Front::staticProc_ = nullptr;

LRESULT CALLBACK Win32Front::labelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const LONG_PTR self = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (msg == WM_GETOBJECT)
        if (const LRESULT result = accessibleObject(hwnd, wp, lp))
            return result;
    if (msg == WM_ERASEBKGND)
        return 1; // WM_PAINT fills the whole label
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT area;
        GetClientRect(hwnd, &area);
        // The strip chooses the colours, as for any static control.
        auto* brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(hwnd), WM_CTLCOLORSTATIC,
                                                            reinterpret_cast<WPARAM>(dc),
                                                            reinterpret_cast<LPARAM>(hwnd)));
        FillRect(dc, &area, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
        // The label's font and caption are the ones the front gave it: asked of
        // the window, each would be a message through its subclasses.
        auto* f = reinterpret_cast<Win32Front*>(self);
        const Control* c = f ? f->controlOf(hwnd) : nullptr;
        HGDIOBJ oldFont = SelectObject(
            dc, f && f->fonts_.gui ? f->fonts_.gui
                                   : reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
        SetBkMode(dc, TRANSPARENT);
        SIZE space{}, ideograph{};
        GetTextExtentPoint32W(dc, L" ", 1, &space);
        GetTextExtentPoint32W(dc, L"\u4E2D", 1, &ideograph);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        const int y = area.top + centredLineTop(area.bottom - area.top, metrics);
        if (c && c->kind() == Kind::Label) {
            const auto widthOf = [dc](const std::string& text) {
                const std::wstring wide = toWide(text);
                SIZE size{};
                GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
                return static_cast<int>(size.cx);
            };
            for (const PlacedRun& run :
                 layOutLabel(*f->model_, static_cast<const Label&>(*c),
                             static_cast<const Label&>(*c).caption(), widthOf,
                             labelSpaceWidth(space.cx, ideograph.cx), f->scale())) {
                const std::wstring wide = toWide(run.text);
                ExtTextOutW(dc, area.left + run.x, y, ETO_CLIPPED, &area, wide.c_str(),
                            static_cast<UINT>(wide.size()), nullptr);
            }
        }
        SelectObject(dc, oldFont);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_NCPAINT) {
        HDC dc = GetWindowDC(hwnd);
        RECT r;
        GetWindowRect(hwnd, &r);
        OffsetRect(&r, -r.left, -r.top);
        FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        ReleaseDC(hwnd, dc);
        return 0;
    }
    return staticProc_ ? CallWindowProcW(staticProc_, hwnd, msg, wp, lp)
                       : DefWindowProcW(hwnd, msg, wp, lp);
}

// A single-line edit control draws its text at the top of its client area;
// the labels centre theirs in the same height. The margin above a field's
// client area that centres its line the same way.
static int fieldTextMargin(HWND hwnd, int height) {
    HDC dc = GetDC(hwnd);
    if (!dc)
        return 0;
    HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    const bool measured = GetTextMetricsW(dc, &metrics);
    SelectObject(dc, oldFont);
    ReleaseDC(hwnd, dc);
    return measured ? std::max(0, centredLineTop(height, metrics)) : 0;
}

// The fields: typing takes only the digits and "-"; a double-click is the
// box's double-clicked event. The text is centred in the field's height: the
// strip above it is non-client area, painted in the field's colour, and a
// click there is a click in the field.
LRESULT CALLBACK Win32Front::editProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                      DWORD_PTR self) {
    auto* f = reinterpret_cast<Win32Front*>(self);
    switch (msg) {
    case WM_SETFONT: {
        const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        return r;
    }
    case WM_NCCALCSIZE: {
        const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
        RECT& client =
            wp ? reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : *reinterpret_cast<RECT*>(lp);
        client.top += fieldTextMargin(hwnd, client.bottom - client.top);
        return r;
    }
    case WM_NCPAINT: {
        HDC dc = GetWindowDC(hwnd);
        if (!dc)
            return 0;
        RECT window, client;
        GetWindowRect(hwnd, &window);
        GetClientRect(hwnd, &client);
        MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
        OffsetRect(&client, -window.left, -window.top);
        OffsetRect(&window, -window.left, -window.top);
        ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
        // The strip chooses the colours, as for the field itself.
        auto* brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(hwnd), WM_CTLCOLOREDIT,
                                                            reinterpret_cast<WPARAM>(dc),
                                                            reinterpret_cast<LPARAM>(hwnd)));
        FillRect(dc, &window, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
        ReleaseDC(hwnd, dc);
        return 0;
    }
    case WM_NCHITTEST: {
        RECT window;
        GetWindowRect(hwnd, &window);
        const POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        if (PtInRect(&window, at))
            return HTCLIENT;
        break;
    }
    case WM_CHAR: {
        if (!acceptsTyped(static_cast<wchar_t>(wp)))
            return 0;
        break;
    }
    case WM_LBUTTONDBLCLK: {
        const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
        Control* c = f->controlOf(hwnd);
        if (c && c->kind() == Kind::EditBox && !f->ended_) {
            static_cast<EditBox*>(c)->userDoubleClick();
            f->settle();
        }
        return r;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, editProc, id);
        break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

// The buttons: the pointer-over state (tracked also while the program is not
// active) with a click when the pointer enters, and every press a click of
// its own, a quick second press included.
LRESULT CALLBACK Win32Front::buttonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                        DWORD_PTR self) {
    auto* f = reinterpret_cast<Win32Front*>(self);
    switch (msg) {
    case WM_MOUSEMOVE: {
        bool& over = f->hover_[hwnd];
        if (!over) {
            over = true;
            TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&t);
            f->sound_.click();
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        break;
    }
    case WM_MOUSELEAVE:
        f->hover_[hwnd] = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        break;
    case WM_LBUTTONDBLCLK:
        return DefSubclassProc(hwnd, WM_LBUTTONDOWN, wp, lp);
    case WM_NCDESTROY:
        f->hover_.erase(hwnd);
        RemoveWindowSubclass(hwnd, buttonProc, id);
        break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

} // namespace vmkt
