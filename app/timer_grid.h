// When a periodic timer ticks. Every platform keeps its timers on a grid on
// its monotonic clock: a timer started at t with period p is due at t + p,
// t + 2p, ... The system timer that wakes the program for an instant may come
// a little early (Windows rounds to its own tick) or late (a busy machine);
// the rules for both are here, once, for every platform.
#pragma once

#include <cstdint>

namespace vmkt {

// One timer's place on the grid, counted in a unit of the platform's
// choosing (milliseconds, microseconds) that is `unitsPerMs` to the
// millisecond.
class TimerGrid {
public:
    // A wake-up this many milliseconds before the due instant is that
    // instant's tick: system timers round to ticks of their own. An earlier
    // wake-up is not a tick; the timer waits on for its instant.
    static constexpr std::int64_t kEarlyMs = 2;

    explicit TimerGrid(std::int64_t unitsPerMs = 1) : unitsPerMs_(unitsPerMs) {}

    // Starts the grid counted from now; a period of 0 or less stops it.
    void start(std::int64_t period, std::int64_t now);
    void stop() { period_ = 0; }
    bool running() const { return period_ > 0; }
    std::int64_t period() const { return period_; }
    // The next instant the timer is due at.
    std::int64_t due() const { return due_; }

    // The system woke the program for this timer at now. Gives whether the
    // timer ticks. A late wake-up ticks once: the instants it missed are
    // skipped, not made up, and the phase is kept. Afterwards due() is the
    // next instant on the grid to wait for.
    bool fire(std::int64_t now);

    // Time from now until the due instant, at least `atLeast`.
    std::int64_t wait(std::int64_t now, std::int64_t atLeast = 0) const;

private:
    std::int64_t unitsPerMs_;
    std::int64_t period_ = 0;
    std::int64_t due_ = 0;
};

} // namespace vmkt
