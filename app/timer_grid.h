// When a periodic timer ticks. Every platform keeps its timers on a grid on
// its monotonic clock: a timer started at t with period p is due at t + p,
// t + 2p, ... The system timer that wakes the program for an instant may come
// a little early (Windows rounds to its own tick) or late (a busy machine);
// the rules for both are here, once, for every platform.
//
// A grid may follow the wall clock instead: its instants fall just after the
// wall clock enters a new multiple of the period (a new second, for the
// 1000 ms of the clock-time and hourly modes), whatever the phase it was
// started at. The first wait is shortened to reach the next one; each tick
// measures anew, on the wall clock, how far the next one is, so that the
// ticks stay on the wall clock's seconds against drift between the two
// clocks, after the clock is set and after the machine slept.
#pragma once

#include "app/platform.h"

#include <cstdint>

namespace vmkt {

// The model timers whose ticks fall on the wall clock's seconds: those of the
// modes that compare the clock's reading at each tick.
constexpr bool onWallClock(TimerId timer) {
    return timer == TimerId::指定 || timer == TimerId::整点;
}

// One timer's place on the grid, counted in a unit of the platform's
// choosing (milliseconds, microseconds) that is `unitsPerMs` to the
// millisecond.
class TimerGrid {
public:
    // A wake-up this many milliseconds before the due instant is that
    // instant's tick: system timers round to ticks of their own. An earlier
    // wake-up is not a tick; the timer waits on for its instant.
    static constexpr std::int64_t kEarlyMs = 2;
    // How long after the wall clock's second a grid on the wall clock is due,
    // where the system timer may wake the program early: a tick that comes
    // kEarlyMs early, on a clock read in whole milliseconds whose rate may
    // differ from the monotonic clock's by a fraction of a millisecond in a
    // second, still reads the new second.
    static constexpr std::int64_t kWallLagMs = kEarlyMs + 2;

    explicit TimerGrid(std::int64_t unitsPerMs = 1) : unitsPerMs_(unitsPerMs) {}

    // Starts the grid counted from now; a period of 0 or less stops it.
    void start(std::int64_t period, std::int64_t now);
    // Starts the grid on the wall clock, which reads `wallMs` (milliseconds,
    // Clock::localMillis) at now: due `lagMs` after the wall clock next
    // enters a multiple of the period. A period of 0 or less stops it.
    void startOnWallClock(std::int64_t period, std::int64_t now, std::int64_t wallMs,
                          std::int64_t lagMs = kWallLagMs);
    void stop() { period_ = 0; }
    bool running() const { return period_ > 0; }
    bool followsWallClock() const { return onWall_; }
    std::int64_t period() const { return period_; }
    // The next instant the timer is due at.
    std::int64_t due() const { return due_; }

    // The system woke the program for this timer at now. Gives whether the
    // timer ticks. A late wake-up ticks once: the instants it missed are
    // skipped, not made up, and the phase is kept. Afterwards due() is the
    // next instant on the grid to wait for. A grid on the wall clock needs
    // the wall clock's reading at now: its next instant is measured on it.
    bool fire(std::int64_t now, std::int64_t wallMs = 0);

    // Time from now until the due instant, at least `atLeast`.
    std::int64_t wait(std::int64_t now, std::int64_t atLeast = 0) const;

private:
    // The instant `lagMs_` after the wall clock, reading wallMs at now,
    // enters its next multiple of the period.
    std::int64_t nextOnWall(std::int64_t now, std::int64_t wallMs) const;

    std::int64_t unitsPerMs_;
    std::int64_t period_ = 0;
    std::int64_t due_ = 0;
    bool onWall_ = false;
    std::int64_t lagMs_ = 0;
};

} // namespace vmkt
