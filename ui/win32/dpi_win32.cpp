// The strip at the density of its screen. The program declares itself aware
// of each monitor's density (its manifest), so Windows does not stretch its
// bitmap: the strip itself maps the model's logical pixels onto the screen's
// (PixelScale) and makes its fonts for the screen's dots per inch. When the
// strip moves to a screen of another density, or the user changes the scale,
// Windows sends WM_DPICHANGED and the strip lays itself out again.
#include "ui/win32/front_win32.h"

#include <commctrl.h>

#include <algorithm>

namespace vmkt {

namespace {

// The dots per inch of a window, where the system can tell (Windows 10 1607
// on; Windows 7 and 8 cannot, and the program then lives at the system's).
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

GetDpiForWindowFn getDpiForWindow() {
    static const auto fn = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<GetDpiForWindowFn>(
                            reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
                      : nullptr;
    }();
    return fn;
}

} // namespace

UINT Win32Front::systemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kLogicalDpi;
}

UINT Win32Front::windowDpi(HWND hwnd, UINT fallback) {
    const GetDpiForWindowFn fn = getDpiForWindow();
    const UINT dpi = fn ? fn(hwnd) : 0;
    return dpi > 0 ? dpi : fallback;
}

// The system's GUI font is made for the system's density; at another the
// same font is made at a height scaled to it. The buttons' bold captions
// have heights in logical pixels.
Win32Front::Fonts Win32Front::makeFonts(UINT dpi) const {
    Fonts fonts;
    auto* stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    fonts.gui = stock;
    if (const UINT system = systemDpi(); dpi != system) {
        LOGFONTW lf{};
        if (GetObjectW(stock, sizeof lf, &lf) == sizeof lf) {
            lf.lfHeight = MulDiv(lf.lfHeight, static_cast<int>(dpi), static_cast<int>(system));
            if (HFONT scaled = CreateFontIndirectW(&lf)) {
                fonts.gui = scaled;
                fonts.ownsGui = true;
            }
        }
    }
    const PixelScale s{static_cast<int>(dpi)};
    for (const Control* c : model_->controls()) {
        if (c->kind() != Kind::Button)
            continue;
        const int pixels = buttonLook(*model_, static_cast<const Button&>(*c)).boldPixels;
        if (pixels <= 0 || std::any_of(fonts.bold.begin(), fonts.bold.end(),
                                       [pixels](const auto& f) { return f.first == pixels; }))
            continue;
        if (HFONT bold = CreateFontW(-s.toScreen(pixels), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L""))
            fonts.bold.emplace_back(pixels, bold);
    }
    return fonts;
}

void Win32Front::deleteFonts(Fonts& fonts) {
    if (fonts.ownsGui && fonts.gui)
        DeleteObject(fonts.gui);
    for (const auto& [pixels, font] : fonts.bold)
        DeleteObject(font);
    fonts = Fonts{};
}

// A control's font, and for a combo box the heights that depend on it: each
// item of the open list a few pixels taller than the font's own line (the
// box draws its items itself, so a new font does not set their height), and
// the closed box as high as its place.
void Win32Front::setFont(const Control& c, HWND hwnd) {
    HFONT font = fonts_.gui;
    if (c.kind() == Kind::Button) {
        const int pixels = buttonLook(*model_, static_cast<const Button&>(c)).boldPixels;
        for (const auto& [size, bold] : fonts_.bold)
            if (size == pixels)
                font = bold;
    }
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (c.kind() != Kind::ComboBox)
        return;
    const PixelScale s = scale();
    const int extra = s.toScreen(listItemExtra(*model_, static_cast<const ComboBox&>(c)));
    HDC dc = GetDC(hwnd);
    const HGDIOBJ before = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    const bool measured = GetTextMetricsW(dc, &metrics);
    SelectObject(dc, before);
    ReleaseDC(hwnd, dc);
    if (measured)
        SendMessageW(hwnd, CB_SETITEMHEIGHT, 0, metrics.tmHeight + extra);
    RECT box;
    GetWindowRect(hwnd, &box);
    const auto field = SendMessageW(hwnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    const LONG off = s.toScreen(c.place()).h - (box.bottom - box.top);
    if (field > 0 && off != 0)
        SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + off);
}

// The strip where the model puts it. Its size is scaled on its own, not by
// its edges, so that it is as wide wherever it stands.
void Win32Front::placeBar() {
    const Window& w = model_->窗口;
    const PixelScale s = scale();
    SetWindowPos(bar_, nullptr, s.toScreen(w.left()), s.toScreen(w.top()), s.toScreen(w.width()),
                 s.toScreen(w.height()), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Every control placed, sized and given its fonts at the new density; the
// old fonts go once no control uses them.
void Win32Front::applyDpi(UINT dpi) {
    if (dpi == dpi_ || dpi == 0)
        return;
    Fonts old = fonts_;
    dpi_ = dpi;
    fonts_ = makeFonts(dpi);
    const PixelScale s = scale();
    const auto& all = model_->controls();
    for (std::size_t i = 0; i < all.size(); ++i) {
        HWND hwnd = windows_[i];
        if (!hwnd)
            continue;
        const Rect r = s.toScreen(all[i]->place());
        const int height = all[i]->kind() == Kind::ComboBox ? s.toScreen(kDroppedHeight) : r.h;
        SetWindowPos(hwnd, nullptr, r.x, r.y, r.w, height, SWP_NOZORDER | SWP_NOACTIVATE);
        setFont(*all[i], hwnd);
    }
    if (tooltip_)
        SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, s.toScreen(kTipWidth));
    deleteFonts(old);
    RedrawWindow(bar_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// WM_DPICHANGED: the strip takes the place Windows suggests (which keeps it
// under the pointer while it is dragged across screens) at its own size for
// the new density. The model hears of its place in logical pixels, as of a
// drag, even where the strip did not move: the same screen pixels are other
// logical ones now.
void Win32Front::dpiChanged(UINT dpi, const RECT& suggested) {
    applyDpi(dpi);
    const Window& w = model_->窗口;
    const PixelScale s = scale();
    SetWindowPos(bar_, nullptr, suggested.left, suggested.top, s.toScreen(w.width()),
                 s.toScreen(w.height()), SWP_NOZORDER | SWP_NOACTIVATE);
    if (ended_ || updating_ || !IsWindowVisible(bar_))
        return;
    RECT r;
    GetWindowRect(bar_, &r);
    updating_ = true;
    model_->窗口.userMoved(s.toLogical(r.left), s.toLogical(r.top));
    updating_ = false;
    settle();
}

} // namespace vmkt
