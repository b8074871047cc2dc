// The Windows clock and the model's five timers. WM_TIMER comes on the
// system tick (about 15.6 ms), so a plain SetTimer of 1000 ms drifts by a
// tick or so every period. Each timer is therefore re-armed at every tick for
// its next due instant on the monotonic clock (the grid of app/timer_grid.h):
// the period holds on average, and a tick that comes late is not made up.
//
// The instant itself comes from a waitable timer, high-resolution where the
// system has them, armed to the microsecond and waited on by the program's
// message loop: a window timer counts in whole milliseconds and comes later.
// A modal loop (a message box, a menu, a window being dragged) waits for
// messages only, so each timer also has a window timer a few milliseconds
// after its instant: the loop that waits on the handles ticks first and
// moves it on, and inside a modal loop it ticks instead.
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
    // The interrupt time counts time asleep, its unbiased form does not.
    std::int64_t asleepMillis() override;
};

// The model's timers as waitable timers and window timers of one window.
// Should the system refuse a window timer (it has a quota of them per
// process), that timer's next wake-up comes from a timer-queue timer instead,
// which posts the same WM_TIMER to the window, so that no model timer is left
// without a tick. The timers on the wall clock (onWallClock) measure each next
// instant on WindowsClock.
class WindowsTimers : public TimerService {
public:
    // How long after its instant a timer's window timer comes, where it has a
    // waitable timer as well.
    static constexpr int kWindowTimerLagMs = 5;

    WindowsTimers();
    ~WindowsTimers() override;
    WindowsTimers(const WindowsTimers&) = delete;
    WindowsTimers& operator=(const WindowsTimers&) = delete;

    // Ticks arrive as WM_TIMER at the window, with identifiers 1 to 5, and
    // as the handles below signalled.
    void setWindow(HWND window) { window_ = window; }
    void setPeriod(TimerId timer, int periodMs) override;
    // A WM_TIMER with this identifier arrived: gives the model timer that
    // ticks now, if any, after re-arming the system timers.
    std::optional<TimerId> onTimer(UINT_PTR id);
    void stopAll();

    // The waitable timers for MsgWaitForMultipleObjectsEx: handleCount()
    // handles from handles(), none where the system gave no waitable timers.
    const HANDLE* handles() const { return handles_; }
    DWORD handleCount() const { return handleCount_; }
    // The handle at this index was signalled: gives the model timer that
    // ticks now, if any, after re-arming the system timers.
    std::optional<TimerId> onSignalled(DWORD index);
    // Whether the waitable timers are high-resolution ones.
    bool highResolution() const { return highResolution_; }
    // The instant the timer is next due at, in microseconds of the monotonic
    // clock (nowMicros).
    std::int64_t dueMicros(TimerId timer) const { return grids_[static_cast<int>(timer)].due(); }

    // Milliseconds of the monotonic clock.
    static std::int64_t now();
    // Microseconds of the monotonic clock.
    static std::int64_t nowMicros();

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
    // Both take microseconds of the monotonic clock.
    void arm(int index, std::int64_t nowUs);
    std::optional<TimerId> woken(int index, std::int64_t nowUs);
    void disarm(int index);

    HWND window_ = nullptr;
    // In microseconds.
    TimerGrid grids_[kTimerCount];
    HANDLE handles_[kTimerCount] = {};
    DWORD handleCount_ = 0;
    bool highResolution_ = false;
    HANDLE queue_ = nullptr;
    HANDLE fallback_[kTimerCount] = {};
    FallbackTick fallbackTicks_[kTimerCount];
    int fallbacks_ = 0;
    WindowsClock wall_;
};

} // namespace vmkt
