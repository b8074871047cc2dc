// The snooze's count of time: five minutes of time passed from 稍后再响,
// its own ticks (a second awake each) and the time asleep as the system
// counts it (Clock::asleepMillis), and the wake-up asked for its ring.
// Program's handlers (actions/snooze.cpp) show it on the strip, run its
// timer and ring the alarm; this keeps the count.
//
// It touches the clock (Clock) and the wake keeper; nothing of the model.
#pragma once

#include "app/platform.h"
#include "engine/wake_keeper.h"

#include <cstdint>
#include <optional>

namespace vmkt {

// How long a snooze lasts, in seconds.
inline constexpr std::int32_t k稍后秒数 = 300;

class Snooze {
public:
    Snooze(Clock& clock, WakeKeeper& wake) : clock_(clock), wake_(wake) {}

    // The five minutes start now; the wake-up is asked anew.
    void start();
    // A tick: a second awake has passed.
    void tick();
    // Counts the time asleep since the last tick or resume, and gives it in
    // milliseconds: 0 when the machine did not sleep.
    std::int64_t countSleep();
    // The snooze has rung: nothing is left.
    void rung() { secondsLeft_ = 0; }

    // The time left in milliseconds, below 0 once the ring is past due.
    std::int64_t leftMs() const { return leftMs_; }
    // The seconds left, a part of a second counted as a whole one; 0 when
    // nothing is snoozed.
    std::int32_t secondsLeft() const { return secondsLeft_; }

    // Sets or moves the wake-up for the next ring. Gives false when the
    // system refused to set one.
    bool wakeForRing();

private:
    void leftChanged();

    Clock& clock_;
    WakeKeeper& wake_;
    std::int64_t leftMs_ = 0;
    std::int32_t secondsLeft_ = 0;
    // The system's count of time asleep at the last tick or resume.
    std::int64_t asleepBase_ = 0;
    // The wake-up last asked for the ring (local milliseconds), whether the
    // system set it or not.
    std::optional<std::int64_t> wakeAsked_;
};

} // namespace vmkt
