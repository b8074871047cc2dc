// The wake-up path through the user's systemd manager on the session bus: a
// transient realtime timer with WakeSystem=true. Since systemd 254 the user
// manager of a local session holds CAP_WAKE_ALARM and such a timer wakes the
// machine; an older one fails the timer ("resources"), which is a refusal.
#pragma once

#include "platform/linux/wake_linux.h"

#include <QString>

#include <string>

namespace vmkt {

class SystemdTimerProvider : public WakeProvider {
public:
    // One timer per user: a clock that ended without clearing it leaves at
    // most this one wake-up, which the next one replaces or clears.
    static constexpr const char* kTimerUnit = "vmkt-wake.timer";
    // The service the timer triggers: it does nothing, the wake-up is all.
    static constexpr const char* kServiceUnit = "vmkt-wake.service";

    ~SystemdTimerProvider() override;
    std::string name() const override { return "systemd user timer"; }
    bool set(std::int64_t utcMillis) override;
    // Stops the timer, whoever started it (an earlier clock too).
    void clear() override;
    WakeCheck check() override;

    // The calendar time of the instant, in UTC: "2026-12-14 06:35:00 UTC".
    static QString calendarSpec(std::int64_t utcMillis);

private:
    bool managerThere();
    // Stops the unit and forgets a failed one; errors (no such unit) are
    // nothing to act on.
    void remove(const char* unit);
    // Waits for the start job of the timer and gives the unit's state
    // ("active", "failed") and its result.
    QString startResult(QString* result);

    bool refused_ = false;
    bool started_ = false;
    bool leftoversCleared_ = false;
    std::string refusal_;
};

// The manager's version ("252.30-1~deb12u2" gives 252); 0 when unknown.
int systemdMajorVersion(const QString& version);

} // namespace vmkt
