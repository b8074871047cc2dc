// The clock and the window timers of the Qt desktop program.
#pragma once

#include "app/platform.h"
#include "app/timer_grid.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

namespace vmkt {

// Local wall time: milliseconds since the local midnight of 1970-01-01.
class QtClock : public Clock {
public:
    std::int64_t localMillis() override;
    // The boot-time clock counts time asleep, the monotonic one does not.
    std::int64_t asleepMillis() override;
};

// One timer per model timer, re-armed at every tick for the next due instant
// on the monotonic clock, so that the period holds on average and a late tick
// does not shift the ones after it. Each is a timerfd watched by the event
// loop: it wakes the program within microseconds of the due instant, where a
// QTimer, even a precise one, comes up to a millisecond late. Should the
// system refuse a timerfd, or refuse to arm one, that timer falls back to a
// precise QTimer for good. The timers on the wall clock (onWallClock) measure
// each next instant on QtClock.
class QtTimers : public TimerService {
public:
    QtTimers();
    ~QtTimers() override;
    QtTimers(const QtTimers&) = delete;
    QtTimers& operator=(const QtTimers&) = delete;

    // Called on every tick, after the timer has been re-armed.
    std::function<void(TimerId)> onTick;

    void setPeriod(TimerId timer, int periodMs) override;
    bool running(TimerId timer) const;
    // Whether the timer has fallen back to a precise QTimer.
    bool onFallback(TimerId timer) const;
    // The instant the timer is next due at, in microseconds of the monotonic
    // clock (CLOCK_MONOTONIC).
    std::int64_t dueMicros(TimerId timer) const;

private:
    struct Slot {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        QTimer fallback;
        // In microseconds of the monotonic clock.
        TimerGrid grid{1000};
    };
    void arm(Slot& s, std::int64_t now);
    void fire(int index);

    Slot slots_[kTimerCount];
    QtClock wall_;
};

} // namespace vmkt
