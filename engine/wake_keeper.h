// The wake-up of a sleeping machine and the hold that keeps a woken machine
// awake, as this program has set them. It decides nothing about the alarm:
// the handlers say when (engine/wake_up.cpp, actions/snooze.cpp), this keeps
// what was set so that nothing is asked twice and nothing is left behind.
//
// It touches the system's wake-up and hold (System), the clock's local time
// (Clock) and, once per run, a balloon (Ui); nothing of the model.
#pragma once

#include "app/platform.h"

#include <cstdint>
#include <optional>

namespace vmkt {

// The wake-up comes this long before the alarm, so that the machine has
// resumed and the program runs again when the alarm is due.
inline constexpr std::int64_t kWakeLeadMs = 30000;

// The instant to wake the machine for an alarm due at `due`: kWakeLeadMs
// before it, or `due` itself once that is nearer.
constexpr std::int64_t wakeInstant(std::int64_t now, std::int64_t due) {
    return due - now >= kWakeLeadMs ? due - kWakeLeadMs : due;
}

class WakeKeeper {
public:
    WakeKeeper(System& system, Clock& clock, Ui& ui) : system_(system), clock_(clock), ui_(ui) {}

    // The wake-up set (local milliseconds), if any.
    std::optional<std::int64_t> wakeAt() const { return wakeAt_; }
    // Asks the system to wake the machine at the instant (local
    // milliseconds); on a refusal nothing stays set.
    bool request(std::int64_t at);
    void cancel();

    // Holds the machine awake or lets it go; letting go forgets the limit.
    void hold(bool on);
    // Holds the machine awake until the instant (local milliseconds) at the
    // latest, whatever else happens.
    void holdUntil(std::int64_t limit);
    // Lets the machine go once the limit has passed.
    void expire();

    // Once per run: the machine cannot be woken for an alarm.
    void warnCannotWake();

private:
    System& system_;
    Clock& clock_;
    Ui& ui_;
    std::optional<std::int64_t> wakeAt_;
    bool held_ = false;
    std::optional<std::int64_t> holdLimit_;
    bool warned_ = false;
};

} // namespace vmkt
