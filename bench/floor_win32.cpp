// The least Win32 program that does what the armed strip does, as the floor
// the Windows program is measured against (under Wine: what Wine itself costs
// a program): a 333×22 pop-up window with one static text where the strip's
// status label stands. A click on the window starts a countdown whose time
// left the text shows at every second; the window timer is set anew at each
// tick for the next due instant on the grid of the click, as the program's
// own timers are; at zero the text turns red and black in turn every 250 ms,
// then stands still. Until the click it only waits for messages. With
// "sound" it also loops 铃声0 while it flashes, for as long as the program's
// alarm sounds by default (180 s), the least Win32 way: PlaySoundW from
// memory, looped. A ringing floor pays for its sound, so that what the
// program spends beyond it while ringing is its own.
//
//   vmkt-bench-floor-win.exe [SECONDS [FLASH_SECONDS [X Y [sound]]]]   (default 60 60 0 300)
#include "audio/clips.h"
#include "platform/windows/counter_windows.h"

#include <windows.h>

#include <mmsystem.h>

#include <cstdlib>
#include <cwchar>

namespace {

int seconds = 60, flashes = 240, left = 0;
// How long the program's alarm sounds by default, in flashes.
int soundFlashes = 180 * 4;
bool started = false, redInk = false, sound = false;
HWND text = nullptr;
LONGLONG origin = 0, period = 0, k = 0;

LONGLONG nowMs() {
    return vmkt::performanceCounter(1000);
}

void show() {
    wchar_t caption[64];
    std::swprintf(caption, 64, L"剩余：%d小时%d分%d秒", left / 3600, left / 60 % 60, left % 60);
    SetWindowTextW(text, caption);
}

// The timer for the next instant on the grid; a wake-up up to 2 ms early is
// that instant's (the system rounds to its own tick).
void next(HWND window) {
    const LONGLONG due = origin + ++k * period;
    const LONGLONG wait = due - nowMs();
    SetTimer(window, 1, static_cast<UINT>(wait > 1 ? wait : 1), nullptr);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (!started) {
            started = true;
            left = seconds;
            show();
            origin = nowMs();
            period = 1000;
            k = 0;
            next(hwnd);
        }
        return 0;
    case WM_TIMER: {
        if (nowMs() < origin + k * period - 2) {
            SetTimer(hwnd, 1, static_cast<UINT>(origin + k * period - nowMs()), nullptr);
            return 0;
        }
        KillTimer(hwnd, 1);
        if (left > 0) {
            --left;
            show();
            if (left == 0) {
                origin += k * period;
                period = 250;
                k = 0;
                if (sound && soundFlashes > 0)
                    PlaySoundW(reinterpret_cast<LPCWSTR>(vmkt::铃声0.data()), nullptr,
                               SND_MEMORY | SND_ASYNC | SND_LOOP | SND_NODEFAULT);
            }
            next(hwnd);
        } else if (flashes-- > 0) {
            if (sound && --soundFlashes == 0)
                PlaySoundW(nullptr, nullptr, 0);
            redInk = !redInk;
            InvalidateRect(text, nullptr, TRUE);
            next(hwnd);
        }
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wp), redInk ? RGB(255, 0, 0) : RGB(0, 0, 0));
        SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc > 1)
        seconds = _wtoi(argv[1]);
    if (argc > 2)
        flashes = _wtoi(argv[2]) * 4;
    sound = argc > 5 && std::wcscmp(argv[5], L"sound") == 0;
    if (flashes < soundFlashes)
        soundFlashes = flashes;
    const int x = argc > 4 ? _wtoi(argv[3]) : 0, y = argc > 4 ? _wtoi(argv[4]) : 300;
    if (seconds <= 0 || flashes < 0)
        return 2;
    left = seconds;
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"VmktBenchFloor";
    if (!RegisterClassW(&wc))
        return 1;
    HWND window =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"vmkt-bench-floor-win",
                        WS_POPUP, x, y, 333, 22, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    text = CreateWindowW(L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | SS_CENTER, 52, 1, 128,
                         20, window, nullptr, instance, nullptr);
    show();
    ShowWindow(window, SW_SHOWNOACTIVATE);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
