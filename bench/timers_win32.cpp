// The Windows program's timers on their own, beside the way they were woken
// before, for choosing between them: the countdown's 1 s timer, the ring
// monitor's 1 s timer and the 250 ms flash timer armed together, as while an
// alarm rings, and every tick's instant from the performance counter.
//
//   program    WindowsTimers as the program runs them: a waitable timer per
//              model timer, high-resolution where the system knows the flag,
//              re-armed at every tick for the next instant on the grid (in
//              microseconds) and waited on with MsgWaitForMultipleObjectsEx,
//              a window timer a few milliseconds later behind it
//   settimer   a window timer (SetTimer) re-armed at every tick for the next
//              instant on the grid in whole milliseconds, ticks as WM_TIMER
//
//   vmkt-bench-timers-win.exe [program|settimer] [SECONDS [each]]
//                                  (default program, 60 s; "each" lists every tick's error)
#include "platform/windows/timers_windows.h"

#include "app/timer_grid.h"
#include "bench/tick_stats.h"
#include "platform/windows/counter_windows.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::int64_t counterNs() {
    return vmkt::performanceCounter(1000000000);
}

std::vector<vmkt::bench::ArmedTimer> armed = vmkt::bench::ringingTimers();
vmkt::WindowsTimers timers;

// The way of before: one window timer per model timer, re-armed per tick.
std::vector<vmkt::TimerGrid> grids(armed.size());

void armSetTimer(HWND window, std::size_t i, std::int64_t nowMs) {
    SetTimer(window, i + 1, static_cast<UINT>(grids[i].wait(nowMs, 1)), nullptr);
}

bool plainSetTimer = false;

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER) {
        const std::int64_t now = counterNs();
        if (plainSetTimer) {
            const std::size_t i = wp - 1;
            if (i < grids.size()) {
                if (grids[i].fire(now / 1000000))
                    vmkt::bench::recordTick(armed, armed[i].id, now);
                armSetTimer(hwnd, i, now / 1000000);
            }
        } else if (const auto id = timers.onTimer(wp)) {
            vmkt::bench::recordTick(armed, *id, now);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND makeWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VmktBenchTimers";
    if (!RegisterClassW(&wc))
        return nullptr;
    return CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                         nullptr);
}

void runProgram(HWND window, std::int64_t endNs) {
    timers.setWindow(window);
    for (vmkt::bench::ArmedTimer& a : armed) {
        a.startNs = counterNs();
        timers.setPeriod(a.id, a.periodMs);
    }
    for (std::int64_t now = counterNs(); now < endNs; now = counterNs()) {
        const DWORD count = timers.handleCount();
        const DWORD r = MsgWaitForMultipleObjectsEx(count, timers.handles(),
                                                    static_cast<DWORD>((endNs - now) / 1000000 + 1),
                                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        const std::int64_t woken = counterNs();
        if (r < WAIT_OBJECT_0 + count) {
            if (const auto id = timers.onSignalled(r - WAIT_OBJECT_0))
                vmkt::bench::recordTick(armed, *id, woken);
        } else if (r == WAIT_OBJECT_0 + count) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
        }
    }
    timers.stopAll();
}

void runSetTimer(HWND window, std::int64_t endNs) {
    plainSetTimer = true;
    for (std::size_t i = 0; i < armed.size(); ++i) {
        armed[i].startNs = counterNs();
        grids[i].start(armed[i].periodMs, armed[i].startNs / 1000000);
        armSetTimer(window, i, armed[i].startNs / 1000000);
    }
    MSG msg;
    while (counterNs() < endNs && GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    for (std::size_t i = 0; i < armed.size(); ++i)
        KillTimer(window, i + 1);
}

} // namespace

int main(int argc, char** argv) {
    int arg = 1;
    std::string mode = "program";
    if (argc > arg && (std::string(argv[arg]) == "program" || std::string(argv[arg]) == "settimer"))
        mode = argv[arg++];
    const int seconds = argc > arg ? std::atoi(argv[arg]) : 60;
    const bool each = argc > arg + 1 && std::string(argv[arg + 1]) == "each";
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: vmkt-bench-timers-win [program|settimer] [SECONDS [each]]\n");
        return 2;
    }
    HWND window = makeWindow();
    if (!window)
        return 1;
    const std::int64_t endNs = counterNs() + (seconds * 1000LL + 500) * 1000000;
    char title[160];
    if (mode == "program") {
        runProgram(window, endNs);
        std::snprintf(title, sizeof title,
                      "Windows timers: WindowsTimers (%s waitable timers in "
                      "MsgWaitForMultipleObjectsEx), %d s",
                      timers.highResolution() ? "high-resolution" : "plain", seconds);
    } else {
        runSetTimer(window, endNs);
        std::snprintf(title, sizeof title,
                      "Windows timers: SetTimer re-armed per tick, in whole ms, %d s", seconds);
    }
    vmkt::bench::printTimerReport(title, armed, each);
    return 0;
}
