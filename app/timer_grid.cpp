/*
 * Keeps one timer's next due instant: start and startOnWallClock set it, fire judges each wake-up
 * and moves it on, and wait turns it into a delay for the system timer.
 */
#include "app/timer_grid.h"

namespace vmkt {

void TimerGrid::start(std::int64_t period, std::int64_t now) {
    onWall_ = false;
    period_ = period > 0 ? period : 0;
    due_ = now + period_;
}

void TimerGrid::startOnWallClock(std::int64_t period, std::int64_t now, std::int64_t wallMs,
                                 std::int64_t lagMs) {
    start(period, now);
    onWall_ = true;
    lagMs_ = lagMs > 0 ? lagMs : 0;
    if (running())
        due_ = nextOnWall(now, wallMs);
}

std::int64_t TimerGrid::nextOnWall(std::int64_t now, std::int64_t wallMs) const {
    // The period in whole milliseconds, at least 1, so the modulo below cannot divide by zero.
    const std::int64_t periodMs = period_ / unitsPerMs_ > 0 ? period_ / unitsPerMs_ : 1;
    // Floored, so that a clock before its epoch counts the same way.
    const std::int64_t into = (wallMs % periodMs + periodMs) % periodMs;
    // E.g. period 1000 ms, wall clock at 12345 ms, lag 4: into is 345, so due 659 ms from now.
    return now + (periodMs - into + lagMs_) * unitsPerMs_;
}

bool TimerGrid::fire(std::int64_t now, std::int64_t wallMs) {
    if (period_ <= 0 || now < due_ - kEarlyMs * unitsPerMs_)
        return false;
    if (onWall_) {
        due_ = nextOnWall(now, wallMs);
        return true;
    }
    const std::int64_t late = now > due_ ? now - due_ : 0;
    // E.g. period 1000, due 5000, woken at 7300: late is 2300 and due moves by 3000 to 8000. An
    // early wake-up has late 0 and moves one period.
    due_ += (late / period_ + 1) * period_;
    return true;
}

std::int64_t TimerGrid::wait(std::int64_t now, std::int64_t atLeast) const {
    const std::int64_t left = due_ - now;
    return left < atLeast ? atLeast : left;
}

} // namespace vmkt
