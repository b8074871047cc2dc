// The Windows clock and the model's five timers. WM_TIMER comes on the
// system tick (about 15.6 ms), so a plain SetTimer of 1000 ms drifts by a
// tick or so every period. Each timer is therefore re-armed at every tick for
// its next due instant on the monotonic clock (the grid of app/timer_grid.h):
// the period holds on average, and a tick that comes late is not made up.
#pragma once

#include "app/platform.h"
#include "app/timer_grid.h"

#include <windows.h>

#include <cstdint>
#include <optional>

namespace vmkt {

// The local wall clock: milliseconds since midnight of 1 January 1601, local
// time, so that the time of day is the value modulo one day.
class WindowsClock : public Clock {
public:
    std::int64_t localMillis() override;
};

// The model's timers as window timers of one window. Should the system
// refuse a window timer (it has a quota of them per process), that timer's
// next wake-up comes from a timer-queue timer instead, which posts the same
// WM_TIMER to the window, so that no model timer is left without a tick.
class WindowsTimers : public TimerService {
public:
    WindowsTimers();
    ~WindowsTimers() override;
    WindowsTimers(const WindowsTimers&) = delete;
    WindowsTimers& operator=(const WindowsTimers&) = delete;

    // Ticks arrive as WM_TIMER at the window, with identifiers 1 to 5.
    void setWindow(HWND window) { window_ = window; }
    void setPeriod(TimerId timer, int periodMs) override;
    // A WM_TIMER with this identifier arrived: gives the model timer that
    // ticks now, if any, after re-arming the system timer.
    std::optional<TimerId> onTimer(UINT_PTR id);
    void stopAll();

    // Milliseconds of the monotonic clock.
    static std::int64_t now();

    // How window timers are set; a test puts a failing one here.
    using SetTimerFunction = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC);
    SetTimerFunction setTimer = ::SetTimer;
    // How many wake-ups came from the timer queue because SetTimer failed.
    int fallbacks() const { return fallbacks_; }

    // What a timer-queue wake-up posts, and where.
    struct FallbackTick {
        HWND window = nullptr;
        UINT_PTR id = 0;
    };

private:
    void arm(int index, std::int64_t now);
    void disarm(int index);

    HWND window_ = nullptr;
    TimerGrid grids_[kTimerCount];
    HANDLE queue_ = nullptr;
    HANDLE fallback_[kTimerCount] = {};
    FallbackTick fallbackTicks_[kTimerCount];
    int fallbacks_ = 0;
};

} // namespace vmkt
