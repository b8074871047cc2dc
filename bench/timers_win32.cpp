// The Windows program's timers on their own, two ways of being woken, for
// choosing between them: the countdown's 1 s timer, the ring monitor's 1 s
// timer and the 250 ms flash timer armed together, as while an alarm rings,
// and every tick's instant from the performance counter.
//
//   settimer   WindowsTimers: a window timer (SetTimer) re-armed at every
//              tick for the next instant on the grid, ticks as WM_TIMER
//   waitable   a waitable timer per model timer, high-resolution where the
//              system knows the flag (CREATE_WAITABLE_TIMER_HIGH_RESOLUTION),
//              re-armed at every tick for the next instant on the grid
//              (in microseconds) and waited on in the message loop with
//              MsgWaitForMultipleObjectsEx
//
//   vmkt-bench-timers-win.exe [settimer|waitable] [SECONDS [each]]
//                                  (default settimer, 60 s; "each" lists every tick's error)
#include "platform/windows/timers_windows.h"

#include "app/timer_grid.h"
#include "bench/tick_stats.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

std::int64_t counterNs() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart / frequency * 1000000000 + c.QuadPart % frequency * 1000000000 / frequency;
}

std::vector<vmkt::bench::ArmedTimer> armed = vmkt::bench::ringingTimers();
vmkt::WindowsTimers timers;

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER) {
        const std::int64_t now = counterNs();
        if (const auto id = timers.onTimer(wp))
            vmkt::bench::recordTick(armed, *id, now);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool runSetTimer(std::int64_t endNs) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VmktBenchTimers";
    if (!RegisterClassW(&wc))
        return false;
    HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
    if (!window)
        return false;
    timers.setWindow(window);
    for (vmkt::bench::ArmedTimer& a : armed) {
        a.startNs = counterNs();
        timers.setPeriod(a.id, a.periodMs);
    }
    MSG msg;
    while (counterNs() < endNs && GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    timers.stopAll();
    return true;
}

// Gives whether the timers are high-resolution ones.
bool runWaitable(std::int64_t endNs, bool& ok) {
    const std::size_t n = armed.size();
    std::vector<HANDLE> handles(n);
    std::vector<vmkt::TimerGrid> grids(n, vmkt::TimerGrid(1000)); // microseconds
    bool highResolution = true;
    for (HANDLE& h : handles) {
        h = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                   TIMER_ALL_ACCESS);
        if (!h) {
            // A system that does not know the flag refuses it.
            highResolution = false;
            h = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        }
        if (!h) {
            ok = false;
            return false;
        }
    }
    auto arm = [&](std::size_t i, std::int64_t nowUs) {
        LARGE_INTEGER due;
        due.QuadPart = -grids[i].wait(nowUs, 1) * 10; // relative, in 100 ns
        SetWaitableTimer(handles[i], &due, 0, nullptr, nullptr, FALSE);
    };
    for (std::size_t i = 0; i < n; ++i) {
        armed[i].startNs = counterNs();
        grids[i].start(std::int64_t{armed[i].periodMs} * 1000, armed[i].startNs / 1000);
        arm(i, armed[i].startNs / 1000);
    }
    for (std::int64_t now = counterNs(); now < endNs; now = counterNs()) {
        const auto left = static_cast<DWORD>((endNs - now) / 1000000 + 1);
        const DWORD r = MsgWaitForMultipleObjectsEx(static_cast<DWORD>(n), handles.data(), left,
                                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        const std::int64_t woken = counterNs();
        if (r < WAIT_OBJECT_0 + n) {
            const std::size_t i = r - WAIT_OBJECT_0;
            if (grids[i].fire(woken / 1000))
                vmkt::bench::recordTick(armed, armed[i].id, woken);
            arm(i, woken / 1000);
        } else if (r == WAIT_OBJECT_0 + n) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
        }
    }
    for (HANDLE h : handles) {
        CancelWaitableTimer(h);
        CloseHandle(h);
    }
    ok = true;
    return highResolution;
}

} // namespace

int main(int argc, char** argv) {
    int arg = 1;
    std::string mode = "settimer";
    if (argc > arg &&
        (std::string(argv[arg]) == "settimer" || std::string(argv[arg]) == "waitable"))
        mode = argv[arg++];
    const int seconds = argc > arg ? std::atoi(argv[arg]) : 60;
    const bool each = argc > arg + 1 && std::string(argv[arg + 1]) == "each";
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: vmkt-bench-timers-win [settimer|waitable] [SECONDS [each]]\n");
        return 2;
    }
    const std::int64_t endNs = counterNs() + (seconds * 1000LL + 500) * 1000000;
    char title[160];
    if (mode == "settimer") {
        if (!runSetTimer(endNs))
            return 1;
        std::snprintf(title, sizeof title,
                      "Windows timers: WindowsTimers (SetTimer re-armed per tick), %d s", seconds);
    } else {
        bool ok = false;
        const bool highResolution = runWaitable(endNs, ok);
        if (!ok)
            return 1;
        std::snprintf(title, sizeof title,
                      "Windows timers: waitable timers (%s) in MsgWaitForMultipleObjectsEx, %d s",
                      highResolution ? "high-resolution" : "the flag refused: plain", seconds);
    }
    vmkt::bench::printTimerReport(title, armed, each);
    return 0;
}
