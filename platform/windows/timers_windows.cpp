#include "platform/windows/timers_windows.h"

#include "platform/windows/counter_windows.h"

#include <algorithm>
#include <iterator>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace vmkt {

namespace {

UINT_PTR idOf(int index) {
    return static_cast<UINT_PTR>(index) + 1;
}

// Runs on a thread of the timer queue: the tick goes to the window as the
// WM_TIMER the system timer would have sent.
void CALLBACK postTick(void* param, BOOLEAN) {
    const auto* tick = static_cast<const WindowsTimers::FallbackTick*>(param);
    PostMessageW(tick->window, WM_TIMER, tick->id, 0);
}

} // namespace

std::int64_t WindowsClock::localMillis() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    FILETIME ft;
    if (!SystemTimeToFileTime(&local, &ft))
        return 0;
    // Counted from midnight of 1 January 1601, so that the time of day is the
    // value modulo one day.
    const auto ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000);
}

std::int64_t WindowsClock::asleepMillis() {
    ULONGLONG unbiased = 0; // 100 ns units, time asleep left out
    if (!QueryUnbiasedInterruptTime(&unbiased))
        return 0;
    // Read second, so that the difference never comes out below 0.
    const ULONGLONG ticks = GetTickCount64();
    const auto awake = static_cast<std::int64_t>(unbiased / 10000);
    const auto all = static_cast<std::int64_t>(ticks);
    return all > awake ? all - awake : 0;
}

std::int64_t WindowsTimers::now() {
    return nowMicros() / 1000;
}

std::int64_t WindowsTimers::nowMicros() {
    return performanceCounter(1000000);
}

WindowsTimers::WindowsTimers() {
    queue_ = CreateTimerQueue();
    for (TimerGrid& g : grids_)
        g = TimerGrid(1000);
    // High-resolution timers where the system has them; a system that does
    // not know the flag refuses it, and then gets plain ones. Without any,
    // the window timers alone tick, at their instants.
    highResolution_ = true;
    for (HANDLE& h : handles_) {
        h = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                   TIMER_ALL_ACCESS);
        if (!h) {
            highResolution_ = false;
            h = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        }
    }
    if (std::all_of(std::begin(handles_), std::end(handles_), [](HANDLE h) { return h; })) {
        handleCount_ = kTimerCount;
    } else {
        for (HANDLE& h : handles_) {
            if (h)
                CloseHandle(h);
            h = nullptr;
        }
        highResolution_ = false;
    }
}

WindowsTimers::~WindowsTimers() {
    for (int i = 0; i < kTimerCount; ++i)
        disarm(i);
    if (queue_)
        DeleteTimerQueueEx(queue_, INVALID_HANDLE_VALUE);
    for (HANDLE h : handles_)
        if (h)
            CloseHandle(h);
}

void WindowsTimers::disarm(int index) {
    if (handles_[index])
        CancelWaitableTimer(handles_[index]);
    if (window_)
        KillTimer(window_, idOf(index));
    if (fallback_[index]) {
        // Waits for a callback that is running; a tick it posted is dropped
        // by onTimer when the timer has stopped or is not due.
        DeleteTimerQueueTimer(queue_, fallback_[index], INVALID_HANDLE_VALUE);
        fallback_[index] = nullptr;
    }
}

void WindowsTimers::arm(int index, std::int64_t nowUs) {
    if (!window_)
        return;
    // A timer-queue wake-up is for one instant only; setting a timer with the
    // same identifier again replaces the one before.
    if (fallback_[index]) {
        DeleteTimerQueueTimer(queue_, fallback_[index], INVALID_HANDLE_VALUE);
        fallback_[index] = nullptr;
    }
    const std::int64_t leftUs = grids_[index].wait(nowUs, 1);
    if (handles_[index]) {
        LARGE_INTEGER due;
        due.QuadPart = -leftUs * 10; // relative, in 100 ns
        SetWaitableTimer(handles_[index], &due, 0, nullptr, nullptr, FALSE);
    }
    const auto wait =
        static_cast<UINT>((leftUs + 999) / 1000 + (handles_[index] ? kWindowTimerLagMs : 0));
    if (setTimer(window_, idOf(index), wait, nullptr))
        return;
    // No window timer to be had: one wake-up from the timer queue, and the
    // next re-arm tries a window timer again.
    KillTimer(window_, idOf(index));
    fallbackTicks_[index] = FallbackTick{window_, idOf(index)};
    if (queue_ && CreateTimerQueueTimer(&fallback_[index], queue_, postTick, &fallbackTicks_[index],
                                        wait, 0, WT_EXECUTEONLYONCE))
        ++fallbacks_;
}

void WindowsTimers::setPeriod(TimerId timer, int periodMs) {
    const int index = static_cast<int>(timer);
    disarm(index);
    if (periodMs <= 0) {
        grids_[index].stop();
        return;
    }
    const std::int64_t t = nowMicros();
    if (onWallClock(timer))
        grids_[index].startOnWallClock(std::int64_t{periodMs} * 1000, t, wall_.localMillis());
    else
        grids_[index].start(std::int64_t{periodMs} * 1000, t);
    arm(index, t);
}

std::optional<TimerId> WindowsTimers::woken(int index, std::int64_t nowUs) {
    TimerGrid& g = grids_[index];
    if (!g.running()) {
        disarm(index);
        return std::nullopt;
    }
    const bool ticks = g.fire(nowUs, g.followsWallClock() ? wall_.localMillis() : 0);
    arm(index, nowUs);
    if (!ticks)
        return std::nullopt;
    return static_cast<TimerId>(index);
}

std::optional<TimerId> WindowsTimers::onTimer(UINT_PTR id) {
    if (id < 1 || id > static_cast<UINT_PTR>(kTimerCount))
        return std::nullopt;
    return woken(static_cast<int>(id - 1), nowMicros());
}

std::optional<TimerId> WindowsTimers::onSignalled(DWORD index) {
    if (index >= handleCount_)
        return std::nullopt;
    return woken(static_cast<int>(index), nowMicros());
}

void WindowsTimers::stopAll() {
    for (int i = 0; i < kTimerCount; ++i) {
        grids_[i].stop();
        disarm(i);
    }
}

} // namespace vmkt
