// The least Win32 program a person would take for the strip, as the floor the
// Windows program's start is measured against: the same 333×22 topmost
// pop-up, owned by a hidden tool window, with the same controls in the same
// places (two combo boxes with their items, the setting label and the hidden
// status label, three fields, three owner-drawn buttons in a bold font, each
// with its tooltip), the program's icon and manifest, and the icon in the
// notification area. It shows them and waits for messages; it reads no
// settings, readies no sound and counts nothing. The floor that counts down
// and rings (floor_win32.cpp) stays one static text, so that the armed and
// ringing figures are held against what Wine itself costs.
//
//   vmkt-bench-start-floor-win.exe [X Y]   (default 0 300)
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <initializer_list>
#include <utility>

namespace {

constexpr UINT kTrayMessage = WM_APP + 2;
HFONT bold = nullptr;

LRESULT CALLBACK ownerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK barProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_DRAWITEM: {
        // A flat button: its face and its centred caption.
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
        wchar_t caption[16];
        const int n = GetWindowTextW(item.hwndItem, caption, 16);
        HGDIOBJ old = SelectObject(item.hDC, bold);
        SetBkMode(item.hDC, TRANSPARENT);
        RECT area = item.rcItem;
        DrawTextW(item.hDC, caption, n, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(item.hDC, old);
        return TRUE;
    }
    case WM_PAINT: {
        // The frame round the start button.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT frame{249, 1, 283, 21};
        FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND child(HWND bar, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w,
           int h, int id) {
    HWND hwnd = CreateWindowExW(0, cls, text, WS_CHILD | WS_CLIPSIBLINGS | style, x, y, w, h, bar,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleW(nullptr), nullptr);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);
    return hwnd;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const int x = argc > 2 ? _wtoi(argv[1]) : 0, y = argc > 2 ? _wtoi(argv[2]) : 300;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(1));

    WNDCLASSW owner{};
    owner.lpfnWndProc = ownerProc;
    owner.hInstance = instance;
    owner.lpszClassName = L"VmktBenchStartOwner";
    WNDCLASSW bar{};
    bar.lpfnWndProc = barProc;
    bar.hInstance = instance;
    bar.hIcon = icon;
    bar.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    bar.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    bar.lpszClassName = L"VmktBenchStartBar";
    if (!RegisterClassW(&owner) || !RegisterClassW(&bar))
        return 1;
    const wchar_t* title = L"vmkt-bench-start-floor-win";
    HWND ownerWindow = CreateWindowExW(WS_EX_TOOLWINDOW, owner.lpszClassName, title, WS_POPUP, 0, 0,
                                       0, 0, nullptr, nullptr, instance, nullptr);
    HWND strip =
        CreateWindowExW(WS_EX_TOPMOST, bar.lpszClassName, title, WS_POPUP | WS_CLIPCHILDREN, x, y,
                        333, 22, ownerWindow, nullptr, instance, nullptr);
    if (!ownerWindow || !strip)
        return 1;
    bold =
        CreateFontW(-12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"");
    HWND tooltip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, strip, nullptr, instance, nullptr);

    int id = 1000;
    HWND mode = child(strip, L"COMBOBOX", L"",
                      CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 1, 1, 46, 160, id++);
    for (const wchar_t* item : {L"倒计", L"指定", L"整点"})
        SendMessageW(mode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(mode, CB_SETCURSEL, 0, 0);
    child(strip, L"STATIC", L"", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | WS_BORDER, 52, 1, 128,
          20, id++);
    child(strip, L"STATIC", L"     时    分    秒",
          SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | WS_BORDER | WS_VISIBLE, 52, 1, 128, 20, id++);
    for (const auto& [left, text] :
         {std::pair{62, L"0"}, std::pair{98, L"30"}, std::pair{134, L"0"}})
        // Above the label whose unit words stand beside them.
        SetWindowPos(child(strip, L"EDIT", text,
                           ES_CENTER | ES_AUTOHSCROLL | WS_TABSTOP | WS_VISIBLE, left, 2, 20, 18,
                           id++),
                     HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    HWND sound =
        child(strip, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 184,
              1, 59, 160, id++);
    for (const wchar_t* item :
         {L"Vemko叫", L"布谷鸟", L"风铃响", L"------", L"关机", L"休眠", L"关屏"})
        SendMessageW(sound, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(sound, CB_SETCURSEL, 0, 0);
    struct {
        int left, width, height;
        const wchar_t *caption, *tip;
    } buttons[] = {{250, 32, 18, L"开始", L"启动计时"},
                   {291, 20, 20, L"-", L"隐藏到托盘"},
                   {309, 20, 20, L"×", L"关闭软件"}};
    for (const auto& b : buttons) {
        HWND button = child(strip, L"BUTTON", b.caption, BS_OWNERDRAW | WS_TABSTOP | WS_VISIBLE,
                            b.left, 2, b.width, b.height, id++);
        TOOLINFOW ti{};
        ti.cbSize = TTTOOLINFOW_V2_SIZE;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = strip;
        ti.uId = reinterpret_cast<UINT_PTR>(button);
        ti.lpszText = const_cast<wchar_t*>(b.tip);
        SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }

    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = ownerWindow;
    nid.uID = 1;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    std::wcscpy(nid.szTip, L"Vemko闹钟");
    Shell_NotifyIconW(NIM_ADD, &nid);

    ShowWindow(strip, SW_SHOWNA);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    Shell_NotifyIconW(NIM_DELETE, &nid);
    return 0;
}
