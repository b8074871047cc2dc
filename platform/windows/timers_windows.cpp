#include "platform/windows/timers_windows.h"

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

std::int64_t WindowsTimers::now() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart / frequency * 1000 + c.QuadPart % frequency * 1000 / frequency;
}

WindowsTimers::WindowsTimers() {
    queue_ = CreateTimerQueue();
}

WindowsTimers::~WindowsTimers() {
    for (int i = 0; i < kTimerCount; ++i)
        disarm(i);
    if (queue_)
        DeleteTimerQueueEx(queue_, INVALID_HANDLE_VALUE);
}

void WindowsTimers::disarm(int index) {
    if (window_)
        KillTimer(window_, idOf(index));
    if (fallback_[index]) {
        // Waits for a callback that is running; a tick it posted is dropped
        // by onTimer when the timer has stopped or is not due.
        DeleteTimerQueueTimer(queue_, fallback_[index], INVALID_HANDLE_VALUE);
        fallback_[index] = nullptr;
    }
}

void WindowsTimers::arm(int index, std::int64_t t) {
    if (!window_)
        return;
    const auto wait = static_cast<UINT>(grids_[index].wait(t, 1));
    if (setTimer(window_, idOf(index), wait, nullptr))
        return;
    // No window timer to be had: one wake-up from the timer queue, and the
    // next re-arm tries a window timer again.
    KillTimer(window_, idOf(index));
    if (fallback_[index]) {
        DeleteTimerQueueTimer(queue_, fallback_[index], INVALID_HANDLE_VALUE);
        fallback_[index] = nullptr;
    }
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
    const std::int64_t t = now();
    grids_[index].start(periodMs, t);
    arm(index, t);
}

std::optional<TimerId> WindowsTimers::onTimer(UINT_PTR id) {
    if (id < 1 || id > static_cast<UINT_PTR>(kTimerCount))
        return std::nullopt;
    const int index = static_cast<int>(id - 1);
    TimerGrid& g = grids_[index];
    if (!g.running()) {
        disarm(index);
        return std::nullopt;
    }
    const std::int64_t t = now();
    const bool ticks = g.fire(t);
    disarm(index);
    arm(index, t);
    if (!ticks)
        return std::nullopt;
    return static_cast<TimerId>(index);
}

void WindowsTimers::stopAll() {
    for (int i = 0; i < kTimerCount; ++i) {
        grids_[i].stop();
        disarm(i);
    }
}

} // namespace vmkt
