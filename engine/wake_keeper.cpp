/*
 * Keeps the wake-up instant and the awake hold that the system was last given, so that a repeated
 * request or a stale one is not passed on. request and cancel keep wakeAt_ in step with the
 * system's wake-up; hold tells the system only when held_ changes; holdUntil sets a limit that
 * expire releases once the clock reaches it.
 */
#include "engine/wake_keeper.h"

namespace vmkt {

bool WakeKeeper::request(std::int64_t at) {
    if (system_.setWakeUp(at)) {
        wakeAt_ = at;
        return true;
    }
    // Whatever an earlier request set would now wake the machine for nothing.
    wakeAt_.reset();
    system_.clearWakeUp();
    return false;
}

void WakeKeeper::cancel() {
    if (!wakeAt_)
        return;
    wakeAt_.reset();
    system_.clearWakeUp();
}

void WakeKeeper::hold(bool on) {
    // The limit is forgotten even when the hold was already off.
    if (!on)
        holdLimit_.reset();
    if (on == held_)
        return;
    held_ = on;
    system_.holdAwake(on);
}

void WakeKeeper::holdUntil(std::int64_t limit) {
    hold(true);
    holdLimit_ = limit;
}

void WakeKeeper::expire() {
    if (holdLimit_ && clock_.localMillis() >= *holdLimit_)
        hold(false);
}

void WakeKeeper::warnCannotWake() {
    if (warned_)
        return;
    warned_ = true;
    ui_.balloon({.title = "Vemko提醒：",
                 .text = "系统不允许唤醒电脑：电脑睡眠时闹铃不会响。",
                 .icon = BalloonIcon::Warning,
                 .displayMs = 0});
}

} // namespace vmkt
