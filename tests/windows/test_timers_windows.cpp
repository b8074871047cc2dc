// The window timers against the real message queue: ticks arrive as WM_TIMER
// on the grid, and a timer the system refuses still ticks.
#include "platform/windows/timers_windows.h"
#include "tests/skip_unless_ci.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace vmkt {
namespace {

LRESULT CALLBACK plainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A message-only window that takes the timers' WM_TIMER.
struct TimerWindow {
    TimerWindow() {
        WNDCLASSW c{};
        c.lpfnWndProc = plainProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"VmktTestTimers";
        RegisterClassW(&c);
        hwnd = CreateWindowExW(0, L"VmktTestTimers", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               c.hInstance, nullptr);
    }
    ~TimerWindow() { DestroyWindow(hwnd); }
    // Pumps the queue, handing each WM_TIMER to the timers, until `done` or
    // ten seconds have passed.
    template <class Done> void pump(WindowsTimers& timers, std::vector<TimerId>& ticks, Done done) {
        const std::int64_t end = WindowsTimers::now() + 10000;
        while (!done() && WindowsTimers::now() < end) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER && msg.hwnd == hwnd) {
                    if (const auto t = timers.onTimer(msg.wParam))
                        ticks.push_back(*t);
                } else {
                    DispatchMessageW(&msg);
                }
            }
        }
    }
    HWND hwnd = nullptr;
};

int refusals = 0;
UINT_PTR WINAPI refusingSetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC proc) {
    if (refusals > 0) {
        --refusals;
        return 0;
    }
    return SetTimer(window, id, ms, proc);
}

TEST(WindowsDisplay, TimersTickAndStop) {
    TimerWindow w;
    ASSERT_NE(w.hwnd, nullptr);
    WindowsTimers timers;
    timers.setWindow(w.hwnd);
    std::vector<TimerId> ticks;
    timers.setPeriod(TimerId::闪烁, 30);
    w.pump(timers, ticks, [&] { return ticks.size() >= 3; });
    ASSERT_GE(ticks.size(), 3u);
    for (TimerId t : ticks)
        EXPECT_EQ(t, TimerId::闪烁);
    // A stopped timer's WM_TIMER still queued is no tick.
    timers.setPeriod(TimerId::闪烁, 0);
    EXPECT_FALSE(timers.onTimer(static_cast<UINT_PTR>(TimerId::闪烁) + 1));
    EXPECT_FALSE(timers.onTimer(0));
    EXPECT_FALSE(timers.onTimer(kTimerCount + 1));
}

// As the program's message loop runs them: waiting on the timers' handles
// and on messages at once. The window timer behind each waitable timer is
// moved on at every tick, so no instant ticks twice; a loop that waits for
// messages only (a modal one) is served by the window timers alone, as in
// TimersTickAndStop.
TEST(WindowsDisplay, TimersTickThroughTheirHandlesOncePerInstant) {
    TimerWindow w;
    ASSERT_NE(w.hwnd, nullptr);
    WindowsTimers timers;
    timers.setWindow(w.hwnd);
    if (timers.handleCount() == 0)
        VMKT_SKIP_UNLESS_CI("no waitable timers on this system");
    const int periodMs = 40;
    std::vector<TimerId> ticks;
    int fromHandles = 0;
    const std::int64_t start = WindowsTimers::now();
    timers.setPeriod(TimerId::闪烁, periodMs);
    while (ticks.size() < 10 && WindowsTimers::now() < start + 10000) {
        const DWORD r = MsgWaitForMultipleObjectsEx(timers.handleCount(), timers.handles(), 50,
                                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r < WAIT_OBJECT_0 + timers.handleCount()) {
            if (const auto t = timers.onSignalled(r - WAIT_OBJECT_0)) {
                ticks.push_back(*t);
                ++fromHandles;
            }
            continue;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER && msg.hwnd == w.hwnd) {
                if (const auto t = timers.onTimer(msg.wParam))
                    ticks.push_back(*t);
            } else {
                DispatchMessageW(&msg);
            }
        }
    }
    const std::int64_t instants = (WindowsTimers::now() - start) / periodMs;
    timers.stopAll();
    ASSERT_GE(ticks.size(), 10u);
    for (TimerId t : ticks)
        EXPECT_EQ(t, TimerId::闪烁);
    EXPECT_GT(fromHandles, 0);
    EXPECT_LE(static_cast<std::int64_t>(ticks.size()), instants + 1);
    EXPECT_FALSE(timers.onSignalled(timers.handleCount()));
}

// The clock-time and hourly timers tick just after the wall clock's second
// begins, whatever the phase they were started at: started in the middle of a
// second, the first tick reaches the next second, and each tick arms the next
// one for TimerGrid::kWallLagMs after the wall clock's next second. Served as
// the program's message loop serves them, and held against the instants the
// timer is armed for, which a busy machine does not move.
TEST(WindowsDisplay, TheWallClockTimersTickJustAfterTheSecond) {
    TimerWindow w;
    ASSERT_NE(w.hwnd, nullptr);
    WindowsTimers timers;
    timers.setWindow(w.hwnd);
    WindowsClock wall;
    const auto into = [](std::int64_t ms) {
        return (ms % 1000 + 1000) % 1000;
    };
    for (const TimerId id : {TimerId::指定, TimerId::整点}) {
        // The wall clock's reading at each instant the timer is armed for.
        std::vector<std::int64_t> armedFor;
        const auto armed = [&] {
            const std::int64_t now = WindowsTimers::nowMicros();
            armedFor.push_back(wall.localMillis() + (timers.dueMicros(id) - now) / 1000);
        };
        // Half a second in: a grid counted from the start would be due there.
        const std::int64_t until = WindowsTimers::now() + 10000;
        while (!(into(wall.localMillis()) >= 450 && into(wall.localMillis()) < 600) &&
               WindowsTimers::now() < until)
            Sleep(1);
        const std::int64_t started = wall.localMillis();
        timers.setPeriod(id, 1000);
        armed();
        std::int64_t firstTick = 0;
        int ticks = 0;
        const auto ticked = [&](std::optional<TimerId> t) {
            if (t != id)
                return;
            if (++ticks == 1)
                firstTick = wall.localMillis();
            armed();
        };
        const std::int64_t end = WindowsTimers::now() + 10000;
        while (ticks < 3 && WindowsTimers::now() < end) {
            const DWORD r = MsgWaitForMultipleObjectsEx(timers.handleCount(), timers.handles(), 50,
                                                        QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (r < WAIT_OBJECT_0 + timers.handleCount()) {
                ticked(timers.onSignalled(r - WAIT_OBJECT_0));
                continue;
            }
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER && msg.hwnd == w.hwnd)
                    ticked(timers.onTimer(msg.wParam));
                else
                    DispatchMessageW(&msg);
            }
        }
        timers.setPeriod(id, 0);
        ASSERT_EQ(ticks, 3);
        for (std::size_t k = 0; k < armedFor.size(); ++k) {
            // Off the second's start + the lag by the clocks' resolution at
            // most, either side.
            const std::int64_t off = into(armedFor[k] - TimerGrid::kWallLagMs + 500) - 500;
            EXPECT_LE(std::abs(off), 2) << "instant " << k << " at " << into(armedFor[k]);
        }
        EXPECT_EQ(firstTick / 1000, started / 1000 + 1);
    }
}

TEST(WindowsDisplay, ATimerTheSystemRefusesStillTicks) {
    TimerWindow w;
    ASSERT_NE(w.hwnd, nullptr);
    WindowsTimers timers;
    timers.setWindow(w.hwnd);
    timers.setTimer = refusingSetTimer;
    std::vector<TimerId> ticks;
    // Refused when started and again at its first re-arm: both wake-ups come
    // from the timer queue; after that the window timer takes over.
    refusals = 2;
    timers.setPeriod(TimerId::倒计, 40);
    w.pump(timers, ticks, [&] { return ticks.size() >= 4; });
    ASSERT_GE(ticks.size(), 4u);
    EXPECT_EQ(timers.fallbacks(), 2);
    EXPECT_EQ(refusals, 0);
    timers.stopAll();
}

} // namespace
} // namespace vmkt
