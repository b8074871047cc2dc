// The Win32 front end on real windows: what each control shows for each state
// of the model, and the strip's place, which a drag gives to the model and
// the model gives to the strip.
#include "app/program.h"
#include "platform/headless/platform_headless.h"
#include "platform/windows/timers_windows.h"
#include "platform/windows/utf16_windows.h"
#include "ui/access.h"
#include "ui/look.h"
#include "ui/menu.h"
#include "ui/win32/front_win32.h"
#include "ui/win32/one_clock_win32.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <oleacc.h>

#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vmkt {
namespace {

// The strip's controls are child windows whose identifiers are 1000 plus the
// control's place in the model's list.
constexpr int kFirstControlId = 1000;

// One program on the headless world's clock, settings and sound, with real
// timers, shown by the Win32 front end. The front end registers its window
// classes once per process; they go again with the rig, so that the next
// rig can register them.
struct Rig {
    HeadlessPlatform world;
    WindowsTimers timers;
    Win32Front front{GetModuleHandleW(nullptr), timers, world.sound()};
    Platform platform{world, timers, front, world.sound(), world.registry(), world};
    Program program{platform};
    bool created = false;

    Rig() {
        created = front.create(program);
        if (!created)
            return;
        program.start();
        front.settle();
    }
    ~Rig() {
        if (!program.destroyed()) {
            program.requestDestroy();
            front.settle();
        }
    }

    HWND windowOf(const Control& c) const {
        const auto& all = program.controls();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == &c)
                return GetDlgItem(front.barWindow(), kFirstControlId + static_cast<int>(i));
        return nullptr;
    }
};

struct Unregister {
    ~Unregister() {
        UnregisterClassW(L"VmktBar", GetModuleHandleW(nullptr));
        UnregisterClassW(L"VmktOwner", GetModuleHandleW(nullptr));
    }
};

RECT placeOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

std::string textOf(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return toUtf8(text);
}

// What a control shows, as one line: its text, whether it is shown and takes
// input, the colour of its text (labels and fields) and the chosen item
// (combo boxes).
struct Shown {
    std::string text;
    bool visible = true;
    bool enabled = true;
    Colour colour = kBlack;
    int selection = -1;

    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "text \"" << s.text << "\", " << (s.visible ? "shown" : "hidden") << ", "
               << (s.enabled ? "enabled" : "disabled") << ", colour 0x" << std::hex << s.colour
               << std::dec << ", item " << s.selection;
}

// What the model says the control shows.
Shown modelShows(const Control& c) {
    Shown s;
    switch (c.kind()) {
    case Kind::Label: {
        const auto& l = static_cast<const Label&>(c);
        s.text = l.caption();
        s.visible = l.visible();
        s.colour = l.colour();
        break;
    }
    case Kind::EditBox: {
        const auto& e = static_cast<const EditBox&>(c);
        s.text = e.text();
        s.visible = e.visible();
        s.colour = e.colour();
        break;
    }
    case Kind::ComboBox: {
        const auto& b = static_cast<const ComboBox&>(c);
        s.text = b.text();
        s.enabled = !b.disabled();
        s.selection = b.selection();
        break;
    }
    case Kind::Button:
        s.text = static_cast<const Button&>(c).caption();
        break;
    default:
        break;
    }
    return s;
}

// What the control's window shows. The text colour is the one the strip
// hands the control for drawing, as the system asks it before each paint.
Shown windowShows(HWND bar, HWND w, Kind kind) {
    Shown s;
    s.text = textOf(w);
    s.visible = (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0;
    s.enabled = IsWindowEnabled(w) != FALSE;
    if (kind == Kind::Label || kind == Kind::EditBox) {
        HDC dc = CreateCompatibleDC(nullptr);
        SendMessageW(bar, kind == Kind::Label ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                     reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(w));
        s.colour = GetTextColor(dc);
        DeleteDC(dc);
    }
    if (kind == Kind::ComboBox)
        s.selection = static_cast<int>(SendMessageW(w, CB_GETCURSEL, 0, 0));
    return s;
}

bool hasWindow(const Control& c) {
    return c.kind() == Kind::Label || c.kind() == Kind::EditBox || c.kind() == Kind::ComboBox ||
           c.kind() == Kind::Button;
}

// Each state of the model, reached from the one before, and what it must show
// beyond the model's own view of it; in every state every control's window
// shows what the model says, and the strip stands where the model puts it.
TEST(WindowsDisplay, EveryControlShowsTheModelInEveryState) {
    Unregister unregister;
    Rig rig;
    ASSERT_TRUE(rig.created);
    Program& p = rig.program;
    HWND bar = rig.front.barWindow();
    auto shows = [&](const Control& c) {
        return windowShows(bar, rig.windowOf(c), c.kind());
    };
    struct Row {
        const char* state;
        std::function<void()> reach;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"started, idle", [] {},
         [&] {
             EXPECT_EQ(shows(p.超级按钮开始).text, "开始");
             EXPECT_FALSE(shows(p.标签2).visible);
             EXPECT_TRUE(shows(p.组合框1).enabled);
             EXPECT_EQ(shows(p.分1).text, "30");
         }},
        {"running: start clicked", [&] { p.超级按钮开始.userClick(); },
         [&] {
             EXPECT_EQ(shows(p.超级按钮开始).text, "停止");
             EXPECT_FALSE(shows(p.组合框1).enabled);
             EXPECT_FALSE(shows(p.时1).visible);
             EXPECT_TRUE(shows(p.标签2).visible);
             EXPECT_EQ(shows(p.标签2).text, "剩余：0小时30分0秒");
         }},
        {"stopped: stop clicked", [&] { p.超级按钮开始.userClick(); },
         [&] {
             EXPECT_EQ(shows(p.超级按钮开始).text, "开始");
             EXPECT_TRUE(shows(p.组合框1).enabled);
             EXPECT_TRUE(shows(p.时1).visible);
         }},
        {"mode chosen by the user", [&] { p.组合框1.userChoose(2); },
         [&] {
             EXPECT_EQ(shows(p.组合框1).selection, 2);
             EXPECT_EQ(shows(p.分1).text, "0");
         }},
        {"selection written past the end", [&] { p.组合框1.setSelection(99); },
         [] {
         }},
        {"selection written below the start", [&] { p.组合框1.setSelection(-5); },
         [] {
         }},
        {"mode box disabled", [&] { p.组合框1.setDisabled(true); },
         [&] {
             EXPECT_FALSE(shows(p.组合框1).enabled);
         }},
        {"field written, red",
         [&] {
             p.时1.setText("12");
             p.时1.setColour(kRed);
         },
         [&] {
             EXPECT_EQ(shows(p.时1).text, "12");
             EXPECT_EQ(shows(p.时1).colour, RGB(255, 0, 0));
         }},
        {"field in a colour of three parts, hidden",
         [&] {
             p.分1.setColour(0x00804020);
             p.分1.setVisible(false);
         },
         [&] {
             EXPECT_EQ(shows(p.分1).colour, RGB(0x20, 0x40, 0x80));
             EXPECT_FALSE(shows(p.分1).visible);
         }},
        {"status label shown with markup and an ampersand, red",
         [&] {
             p.标签2.setVisible(true);
             p.标签2.setCaption("a&b <b>x</b>");
             p.标签2.setColour(kRed);
         },
         [&] {
             EXPECT_TRUE(shows(p.标签2).visible);
             EXPECT_EQ(shows(p.标签2).text, "a&b <b>x</b>");
             EXPECT_EQ(shows(p.标签2).colour, RGB(255, 0, 0));
         }},
        {"button caption and tip written",
         [&] {
             p.超级按钮开始.setCaption("继续");
             p.超级按钮开始.setTip("再来");
         },
         [&] {
             EXPECT_EQ(shows(p.超级按钮开始).text, "继续");
         }},
        {"strip hidden", [&] { p.窗口.setVisible(false); },
         [&] {
             EXPECT_FALSE(IsWindowVisible(bar));
         }},
        {"strip shown again, placed",
         [&] {
             p.窗口.setLeft(10);
             p.窗口.setTop(5);
             p.窗口.setVisible(true);
         },
         [&] {
             EXPECT_TRUE(IsWindowVisible(bar));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        row.reach();
        rig.front.settle();
        row.check();
        int compared = 0;
        for (const Control* c : p.controls()) {
            if (!hasWindow(*c))
                continue;
            ASSERT_NE(rig.windowOf(*c), nullptr) << c->name();
            EXPECT_EQ(shows(*c), modelShows(*c)) << c->name();
            ++compared;
        }
        // Every control of the strip but the painted frame round the start button.
        EXPECT_EQ(compared, 11);
        EXPECT_EQ(IsWindowVisible(bar) != FALSE, p.窗口.visible());
        if (p.窗口.visible()) {
            EXPECT_EQ(placeOf(bar).left, p.窗口.left());
            EXPECT_EQ(placeOf(bar).top, p.窗口.top());
        }
    }
}

// A snoozed alarm's count, at its widest, fits the status label in the
// label's own font, clear of its border.
TEST(WindowsDisplay, TheSnoozeCountFitsTheStatusLabel) {
    Unregister unregister;
    Rig rig;
    ASSERT_TRUE(rig.created);
    Program& p = rig.program;
    p.分1.userEdit("0");
    p.秒1.userEdit("1");
    p.超级按钮开始.userClick();
    p.tick(TimerId::倒计);
    p.稍后再响.userSelect();
    rig.front.settle();
    p.tick(TimerId::稍后);
    rig.front.settle();
    HWND label = rig.windowOf(p.标签2);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(IsWindowVisible(label));
    EXPECT_EQ(textOf(label), "稍后再响：4分59秒");
    const std::wstring text = L"稍后再响：4分59秒";
    HDC dc = GetDC(label);
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size));
    SelectObject(dc, before);
    ReleaseDC(label, dc);
    RECT client{};
    GetClientRect(label, &client);
    std::cout << size.cx << " px of text in a label " << client.right << " px wide\n";
    EXPECT_LE(size.cx, client.right - client.left - 4);
}

// The columns of a combo box's closed field that hold ink, for each of its
// items, as the box paints itself (WM_PRINTCLIENT) into a bitmap.
struct Ink {
    int first = -1, last = -1;
    int width() const { return first < 0 ? 0 : last - first + 1; }
};

std::vector<Ink> inkOfEachItem(HWND box, RECT& field) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(box, &info);
    field = info.rcItem;
    RECT client{};
    GetClientRect(box, &client);
    HDC screen = GetDC(box);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(box, screen);
    const HGDIOBJ before = SelectObject(dc, picture);
    const auto chosen = SendMessageW(box, CB_GETCURSEL, 0, 0);
    std::vector<Ink> inks;
    const int items = static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < items; ++i) {
        SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        SendMessageW(box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        Ink ink;
        for (int x = field.left; x < field.right; ++x)
            for (int y = field.top; y < field.bottom; ++y) {
                const COLORREF c = GetPixel(dc, x, y);
                if (GetRValue(c) < 110 && GetGValue(c) < 110 && GetBValue(c) < 110) {
                    if (ink.first < 0)
                        ink.first = x;
                    ink.last = x;
                    break;
                }
            }
        inks.push_back(ink);
    }
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    SelectObject(dc, before);
    DeleteObject(picture);
    DeleteDC(dc);
    return inks;
}

// Every item of both lists is written whole in the closed box: as wide as
// the same box four times wider writes it, or narrowed and ending with a
// blank column before the field's edge. A text cut at the arrow is narrower
// and runs into that column. (Narrowed strokes are lighter at their edges,
// so the dark ink of a narrowed text is checked against half the width
// only: a text is still there, not a sliver of it.)
TEST(WindowsDisplay, EveryComboItemIsWrittenWhole) {
    Unregister unregister;
    Rig rig;
    ASSERT_TRUE(rig.created);
    Program& p = rig.program;
    for (const ComboBox* model : {&p.组合框1, &p.组合框声音}) {
        HWND box = rig.windowOf(*model);
        ASSERT_NE(box, nullptr);
        RECT place{};
        GetWindowRect(box, &place);
        const int w = place.right - place.left, h = place.bottom - place.top;
        const UINT size = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
        RECT wide{}, field{};
        SetWindowPos(box, nullptr, 0, 0, 4 * w, h, size);
        const std::vector<Ink> whole = inkOfEachItem(box, wide);
        SetWindowPos(box, nullptr, 0, 0, w, h, size);
        const std::vector<Ink> shown = inkOfEachItem(box, field);
        ASSERT_EQ(shown.size(), model->items().size());
        ASSERT_EQ(whole.size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(model->items()[i]);
            const Ink& ink = shown[i];
            std::cout << model->items()[i] << ": ink " << ink.first << " to " << ink.last
                      << " in a field from " << field.left << " to " << field.right << ", "
                      << whole[i].width() << " px wide in the wide box\n";
            ASSERT_GT(whole[i].width(), 0);
            EXPECT_GE(ink.first, field.left + 1);
            EXPECT_GE(2 * ink.width(), whole[i].width());
            if (ink.width() != whole[i].width()) {
                EXPECT_LE(ink.last, field.right - 3);
            }
        }
    }
}

TEST(WindowsDisplay, TheStripAndTheModelAgreeWhereTheStripIs) {
    Unregister unregister;
    Rig rig;
    ASSERT_TRUE(rig.created);
    Program& program = rig.program;
    HWND bar = rig.front.barWindow();
    ASSERT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(placeOf(bar).left, program.窗口.left());
    EXPECT_EQ(placeOf(bar).top, program.窗口.top());

    // Dragged: the system moves the window, as its move loop does.
    SetWindowPos(bar, nullptr, 123, 45, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(program.窗口.left(), 123);
    EXPECT_EQ(program.窗口.top(), 45);
    EXPECT_EQ(placeOf(bar).left, 123); // and nothing moved it back

    // The model's place moves the strip.
    program.窗口.setLeft(200);
    program.窗口.setTop(7);
    EXPECT_EQ(placeOf(bar).left, 200);
    EXPECT_EQ(placeOf(bar).top, 7);
    EXPECT_EQ(program.窗口.left(), 200);

    // Hidden, the strip's place is not the model's to take.
    program.窗口.setVisible(false);
    SetWindowPos(bar, nullptr, 300, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(program.窗口.left(), 200);

    program.requestDestroy();
    rig.front.settle();
    EXPECT_TRUE(program.destroyed());
}

// A control's place inside the strip, in the strip's pixels.
Rect placeIn(HWND bar, HWND w) {
    RECT r = placeOf(w);
    MapWindowPoints(nullptr, bar, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::string str(const Rect& r) {
    std::ostringstream out;
    out << r.x << "," << r.y << " " << r.w << "x" << r.h;
    return out.str();
}

// The height of the font a control draws with, as its LOGFONT gives it.
LONG fontHeightOf(HWND w) {
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf.lfHeight;
}

// The widest line of the strip's tooltips.
LRESULT tipWidthOf(HWND bar) {
    HWND tip = nullptr;
    while ((tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)))
        if (GetWindow(tip, GW_OWNER) == bar)
            return SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0);
    return -1;
}

// Moved to a screen of another density (WM_DPICHANGED, as Windows sends it to
// a program aware of each monitor's density), the strip and every control are
// drawn at that density while the model keeps its logical pixels, both ways:
// a drag gives the model logical pixels, the model's place moves the strip
// by screen pixels. Back at 96 everything is as before.
TEST(WindowsDisplay, OnADenserScreenTheStripIsLargerAndTheModelKeepsLogicalPixels) {
    Unregister unregister;
    Rig rig;
    ASSERT_TRUE(rig.created);
    Program& p = rig.program;
    HWND bar = rig.front.barWindow();
    const Window& w = p.窗口;
    auto size = [&] {
        const RECT r = placeOf(bar);
        return std::pair{static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)};
    };
    auto controlsAt = [&](int dpi) {
        int placed = 0;
        for (const Control* c : p.controls()) {
            if (!hasWindow(*c))
                continue;
            Rect shown = placeIn(bar, rig.windowOf(*c));
            const Rect want = PixelScale{dpi}.toScreen(c->place());
            // A closed combo box is as high as the system lets it be, at
            // least its place's height.
            if (c->kind() == Kind::ComboBox && shown.h >= want.h)
                shown.h = want.h;
            EXPECT_EQ(str(shown), str(want)) << c->name() << " at " << dpi;
            ++placed;
        }
        EXPECT_EQ(placed, 11);
    };
    // This process has the system's 96 dots per inch.
    ASSERT_EQ(size(), std::pair(333, 22));
    controlsAt(96);
    auto* stock = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const LONG gui = fontHeightOf(rig.windowOf(p.标签设定));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(rig.windowOf(p.时1), WM_GETFONT, 0, 0)), stock);
    EXPECT_EQ(fontHeightOf(rig.windowOf(p.超级按钮1)), -17);
    EXPECT_EQ(fontHeightOf(rig.windowOf(p.超级按钮最小化)), -19);
    EXPECT_EQ(tipWidthOf(bar), 400);
    // The fonts the program made, as its controls hold them: each a font
    // while in use, and gone once a change of density has replaced it (the
    // system's count of a process's GDI objects reads 0 under Wine, so the
    // handles themselves are asked).
    auto madeFonts = [&] {
        std::set<HFONT> fonts;
        for (const Control* c : p.controls()) {
            if (!hasWindow(*c))
                continue;
            auto* f = reinterpret_cast<HFONT>(SendMessageW(rig.windowOf(*c), WM_GETFONT, 0, 0));
            if (f && f != stock)
                fonts.insert(f);
        }
        return fonts;
    };
    auto allFonts = [](const std::set<HFONT>& fonts) {
        for (HFONT f : fonts)
            if (GetObjectType(f) != OBJ_FONT)
                return false;
        return true;
    };
    auto noneLeft = [](const std::set<HFONT>& fonts) {
        for (HFONT f : fonts)
            if (GetObjectType(f) != 0)
                return false;
        return true;
    };
    const std::set<HFONT> fonts96 = madeFonts();
    EXPECT_EQ(fonts96.size(), 2u); // the two bold buttons'
    EXPECT_TRUE(allFonts(fonts96));

    // To a screen of 144 dots per inch; Windows suggests where the strip
    // goes there.
    RECT suggested{600, 40, 1100, 73};
    SendMessageW(bar, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    rig.front.settle();
    EXPECT_EQ(size(), std::pair(500, 33));
    EXPECT_EQ(placeOf(bar).left, 600);
    EXPECT_EQ(placeOf(bar).top, 40);
    EXPECT_EQ(w.left(), 400);
    EXPECT_EQ(w.top(), 27);
    EXPECT_EQ(w.width(), 333);
    EXPECT_EQ(w.height(), 22);
    controlsAt(144);
    EXPECT_EQ(fontHeightOf(rig.windowOf(p.标签设定)), MulDiv(gui, 144, 96));
    EXPECT_EQ(fontHeightOf(rig.windowOf(p.分1)), MulDiv(gui, 144, 96));
    EXPECT_EQ(fontHeightOf(rig.windowOf(p.组合框声音)), MulDiv(gui, 144, 96));
    EXPECT_EQ(fontHeightOf(rig.windowOf(p.超级按钮1)), -26);
    EXPECT_EQ(fontHeightOf(rig.windowOf(p.超级按钮最小化)), -29);
    EXPECT_EQ(tipWidthOf(bar), 600);
    const std::set<HFONT> fonts144 = madeFonts();
    EXPECT_EQ(fonts144.size(), 3u); // the GUI font at 144 and the two bold ones
    EXPECT_TRUE(allFonts(fonts144));
    EXPECT_TRUE(noneLeft(fonts96)) << "the fonts made for 96 dots per inch were not deleted";

    // Dragged there: the model takes logical pixels.
    SetWindowPos(bar, nullptr, 300, 45, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(w.left(), 200);
    EXPECT_EQ(w.top(), 30);
    EXPECT_EQ(placeOf(bar).left, 300); // and nothing moved it back
    // The model's place, in screen pixels.
    p.窗口.setLeft(101);
    EXPECT_EQ(placeOf(bar).left, 152);
    EXPECT_EQ(placeOf(bar).top, 45);
    EXPECT_EQ(size(), std::pair(500, 33));

    // Back to 96.
    suggested = RECT{152, 45, 485, 67};
    SendMessageW(bar, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    rig.front.settle();
    EXPECT_EQ(size(), std::pair(333, 22));
    EXPECT_EQ(w.left(), 152);
    EXPECT_EQ(w.top(), 45);
    controlsAt(96);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(rig.windowOf(p.时1), WM_GETFONT, 0, 0)), stock);
    EXPECT_EQ(fontHeightOf(rig.windowOf(p.超级按钮1)), -17);
    EXPECT_EQ(tipWidthOf(bar), 400);
    EXPECT_EQ(madeFonts().size(), 2u);
    EXPECT_TRUE(allFonts(madeFonts()));
    EXPECT_TRUE(noneLeft(fonts144)) << "the fonts made for 144 dots per inch were not deleted";
}

// The end of the session comes in two messages: the question, which only
// answers, and the end, which ends the program before it returns (the system
// may end the process right after). A later start's request shows the strip.
TEST(WindowsDisplay, TheSessionsEndAndALaterStartsRequest) {
    Unregister unregister;
    Rig rig;
    ASSERT_TRUE(rig.created);
    // The sound output is readied only before an alarm, never at the start.
    EXPECT_FALSE(rig.world.sound().warm());
    EXPECT_EQ(rig.world.sound().warmUps(), 0);
    Program& p = rig.program;
    HWND bar = rig.front.barWindow();
    HWND owner = rig.front.ownerWindow();

    // A later start finds the running clock's window and asks it to show
    // the hidden strip.
    EXPECT_EQ(Win32Front::runningOwnerWindow(), owner);
    p.窗口.setVisible(false);
    rig.front.settle();
    ASSERT_FALSE(IsWindowVisible(bar));
    EXPECT_EQ(SendMessageW(owner, Win32Front::showRequestMessage(), 0, 0), TRUE);
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_TRUE(p.窗口.visible());

    // While idle the clock allows the end; another program cancels it.
    EXPECT_EQ(SendMessageW(bar, WM_QUERYENDSESSION, 0, 0), TRUE);
    rig.front.settle();
    EXPECT_FALSE(p.destroyed()) << "the question alone ended the program";
    SendMessageW(bar, WM_ENDSESSION, FALSE, 0);
    rig.front.settle();
    EXPECT_FALSE(p.destroyed()) << "a cancelled end of the session ended the program";
    ASSERT_TRUE(IsWindow(bar));
    EXPECT_TRUE(IsWindowVisible(bar));

    // The session ends.
    EXPECT_EQ(SendMessageW(bar, WM_QUERYENDSESSION, 0, 0), TRUE);
    SendMessageW(bar, WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(p.destroyed()) << "the program was still there when WM_ENDSESSION returned";
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_EQ(Win32Front::runningOwnerWindow(), nullptr);
}

// The session ends while a message box or the input box is open, whose loop
// dispatched WM_ENDSESSION and cannot return before it does: the window is
// gone before WM_ENDSESSION returns, and the box's loop returns afterwards.
struct BoxEnd {
    static inline HWND bar = nullptr;
    static inline Program* program = nullptr;
    static inline bool destroyedAtReturn = false;
    static inline bool goneAtReturn = false;
    static inline bool closedByFallback = false;

    static void CALLBACK endSession(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        SendMessageW(bar, WM_ENDSESSION, TRUE, 0);
        destroyedAtReturn = program->destroyed();
        goneAtReturn = !IsWindow(bar);
    }
    // A box left open would keep the test waiting for good: it fails instead.
    static BOOL CALLBACK closeBox(HWND hwnd, LPARAM) {
        wchar_t cls[16] = {};
        if (GetClassNameW(hwnd, cls, 16) > 0 && lstrcmpW(cls, L"#32770") == 0) {
            closedByFallback = true;
            EndDialog(hwnd, IDCANCEL);
        }
        return TRUE;
    }
    static void CALLBACK fallback(HWND, UINT, UINT_PTR, DWORD) {
        EnumThreadWindows(GetCurrentThreadId(), closeBox, 0);
    }
};

TEST(WindowsDisplay, TheSessionsEndWithABoxOpen) {
    for (const bool input : {false, true}) {
        SCOPED_TRACE(input ? "the input box" : "a message box");
        Unregister unregister;
        Rig rig;
        ASSERT_TRUE(rig.created);
        BoxEnd::bar = rig.front.barWindow();
        BoxEnd::program = &rig.program;
        BoxEnd::destroyedAtReturn = BoxEnd::goneAtReturn = BoxEnd::closedByFallback = false;
        // A program ended before leaves its end of the loop queued, which
        // would end the box at once.
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        SetTimer(nullptr, 0, 300, BoxEnd::endSession);
        const UINT_PTR fallback = SetTimer(nullptr, 0, 5000, BoxEnd::fallback);
        if (input)
            rig.front.inputBox("请输入", "输入时间：", "180", true);
        else
            rig.front.messageBox(k关闭确认文本, k关闭确认标题, BoxStyle::YesNoWarning);
        KillTimer(nullptr, fallback);
        EXPECT_TRUE(BoxEnd::destroyedAtReturn)
            << "the clock had not ended when WM_ENDSESSION returned";
        EXPECT_TRUE(BoxEnd::goneAtReturn)
            << "the strip was still there when WM_ENDSESSION returned";
        EXPECT_FALSE(BoxEnd::closedByFallback) << "the box stayed open";
        EXPECT_TRUE(rig.program.destroyed());
        // The end of the loop was asked for; this test's own loop is not ended.
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
}

// A clock started with administrator rights holds the session's mutex with
// a security descriptor that a normal-rights start may not open: that start
// does not run as a second clock, it asks the running one to show its strip
// and ends. Here the mutex is made with an empty access list, which refuses
// every opening as the administrator's does.
TEST(WindowsDisplay, AMutexThatCannotBeOpenedMeansAClockRuns) {
    Unregister unregister;
    Rig rig;
    ASSERT_TRUE(rig.created);
    Program& p = rig.program;
    p.窗口.setVisible(false);
    rig.front.settle();
    ASSERT_FALSE(IsWindowVisible(rig.front.barWindow()));

    ACL empty{};
    ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
    SECURITY_DESCRIPTOR sd{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, &empty, FALSE));
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    HANDLE held = CreateMutexW(&sa, TRUE, L"Local\\VMKT.SessionClock");
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(CreateMutexW(nullptr, FALSE, L"Local\\VMKT.SessionClock"), nullptr);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    {
        SessionClock later;
        EXPECT_EQ(later.claim(), SessionClock::Start::Shown);
    }
    EXPECT_TRUE(IsWindowVisible(rig.front.barWindow()));
    EXPECT_TRUE(p.窗口.visible());
    ReleaseMutex(held);
    CloseHandle(held);
}

// What a screen reader reads through the system's accessibility interface.
struct Read {
    std::string name, description;
    long role = 0;
};

Read readAccessible(HWND hwnd) {
    Read r;
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&acc))) ||
        !acc) {
        r.name = "(no accessible object)";
        return r;
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    // text: what a getter gives, or nothing when it gives nothing.
    auto text = [&](HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
        BSTR b = nullptr;
        const HRESULT hr = (acc->*get)(self, &b);
        std::string out = hr == S_OK && b ? toUtf8(std::wstring(b, SysStringLen(b))) : "";
        SysFreeString(b);
        return out;
    };
    r.name = text(&IAccessible::get_accName);
    r.description = text(&IAccessible::get_accDescription);
    VARIANT role;
    VariantInit(&role);
    if (acc->get_accRole(self, &role) == S_OK && role.vt == VT_I4)
        r.role = role.lVal;
    acc->Release();
    return r;
}

// Every control's window gives the names and descriptions of ui/access.h, as
// the Qt program does, in each state, and keeps the system's own answers
// beside them (the role the system gives the fields).
TEST(WindowsDisplay, AScreenReaderReadsTheModelsNames) {
    Unregister unregister;
    Rig rig;
    ASSERT_TRUE(rig.created);
    Program& p = rig.program;
    auto check = [&](const char* state) {
        SCOPED_TRACE(state);
        int named = 0;
        for (const Control* c : p.controls()) {
            if (!hasWindow(*c))
                continue;
            const Read read = readAccessible(rig.windowOf(*c));
            const std::string name = accessibleName(p, *c);
            if (name.empty())
                continue; // the status label while it shows nothing
            EXPECT_EQ(read.name, name) << c->name();
            const std::string description = accessibleDescription(p, *c);
            if (!description.empty()) {
                EXPECT_EQ(read.description, description) << c->name();
            }
            ++named;
        }
        EXPECT_GE(named, 10);
    };
    // The symbol buttons are named by their tips, the fields by their units.
    EXPECT_EQ(accessibleName(p, p.时1), "时");
    EXPECT_EQ(readAccessible(rig.windowOf(p.时1)).name, "时");
    EXPECT_EQ(readAccessible(rig.windowOf(p.时1)).role, ROLE_SYSTEM_TEXT);
    EXPECT_NE(readAccessible(rig.windowOf(p.超级按钮最小化)).name, p.超级按钮最小化.caption());
    check("idle");
    p.组合框1.userChoose(1);
    p.超级按钮开始.userClick();
    rig.front.settle();
    ASSERT_EQ(p.超级按钮开始.caption(), "停止");
    check("running, another mode");
}

// The width a text takes in the strip's font, drawn as given (prefix: whether
// "&" marks a mnemonic, as in a menu).
int drawnWidth(const std::wstring& text, bool prefix) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT r{0, 0, 1000, 100};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_SINGLELINE | (prefix ? 0 : DT_NOPREFIX));
    SelectObject(dc, old);
    DeleteDC(dc);
    return r.right - r.left;
}

// A caption is shown as it is written: an ampersand shows as one, and no
// letter after it is taken for a mnemonic, in the menu and its submenu.
TEST(WindowsDisplay, MenuCaptionsAreShownAsWritten) {
    HeadlessPlatform world;
    Model model(world);
    MenuItem top(model, "右键", 0, true), plain(model, "关于", 1), amp(model, "A&B", 1),
        sub(model, "声音&铃声", 1), inner(model, "x&&y &z&", 2);
    const std::vector<MenuItem*> tree{&top, &plain, &amp, &sub, &inner};
    std::vector<MenuItem*> chosen;
    HMENU menu = Win32Front::makeMenu(menuEntries(tree), chosen);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(chosen.size(), 3u);
    // menuText: the text of the item at a place in a menu, as the menu holds it.
    auto menuText = [](HMENU m, int place) {
        wchar_t text[128] = L"";
        GetMenuStringW(m, static_cast<UINT>(place), text, 128, MF_BYPOSITION);
        return std::wstring(text);
    };
    struct Row {
        HMENU in;
        int place;
        const MenuItem* item;
    };
    HMENU submenu = GetSubMenu(menu, 2);
    ASSERT_NE(submenu, nullptr);
    for (const Row& row :
         {Row{menu, 0, &plain}, Row{menu, 1, &amp}, Row{menu, 2, &sub}, Row{submenu, 0, &inner}}) {
        SCOPED_TRACE(row.item->caption());
        const std::wstring written = toWide(row.item->caption());
        const std::wstring held = menuText(row.in, row.place);
        // Drawn by the menu's rule, the text is as wide as the caption drawn
        // literally: no ampersand was swallowed.
        EXPECT_EQ(drawnWidth(held, true), drawnWidth(written, false));
        // And it is the caption with each ampersand doubled, so no mnemonic.
        std::wstring doubled;
        for (wchar_t c : written)
            doubled += c == L'&' ? std::wstring(L"&&") : std::wstring(1, c);
        EXPECT_EQ(held, doubled);
    }
    DestroyMenu(menu);
}

} // namespace
} // namespace vmkt
