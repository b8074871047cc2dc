// The wake-up path through the user's systemd manager on the session bus: a
// transient realtime timer with WakeSystem=true. Since systemd 254 the user
// manager of a local session holds CAP_WAKE_ALARM and such a timer wakes the
// machine; an older one fails the timer ("resources"), which is a refusal.
//
// The timer lives no longer than the clock that set it: it is bound
// (BindsTo=, After=) to a service of the clock's own, cat reading a pipe whose
// only writer is the clock. When the clock ends in any way, killed or
// crashed, the pipe's end reaches cat, the service ends, and the manager
// stops the timer. Each clock's units carry its process id, so a clock never
// touches another's, and a timer whose clock service is not running is a
// leftover.
#pragma once

#include "platform/linux/wake_provider_linux.h"

#include <QString>

#include <string>

namespace vmkt {

class SystemdTimerProvider : public WakeProvider {
public:
    // Units named "vmkt-wake-PID" (a further provider in the same process
    // "vmkt-wake-PID-N"): the timer NAME.timer, the service it triggers
    // NAME.service (it does nothing, the wake-up is all) and the clock's
    // service NAME-clock.service, which runs while the clock does.
    SystemdTimerProvider();
    ~SystemdTimerProvider() override;
    SystemdTimerProvider(const SystemdTimerProvider&) = delete;
    SystemdTimerProvider& operator=(const SystemdTimerProvider&) = delete;
    std::string name() const override { return "systemd user timer"; }
    bool set(std::int64_t utcMillis) override;
    // Stops this clock's units, and only those.
    void clear() override;
    // Stops the timers of clocks that are gone: a "vmkt-wake-*.timer" whose
    // clock service is not running. A living clock's timer stays.
    void clearLeftovers() override;
    WakeCheck check() override;

    const QString& timerUnit() const { return timer_; }

    // The calendar time of the instant, in UTC: "2026-12-14 06:35:00 UTC".
    static QString calendarSpec(std::int64_t utcMillis);

private:
    bool managerThere();
    // Stops the unit and forgets a failed one; errors (no such unit) are
    // nothing to act on.
    void remove(const QString& unit);
    // Starts the clock's service, fed from a pipe of which this process holds
    // the only writing end.
    bool startClockUnit();
    // Waits for the start job of the timer and gives the unit's state
    // ("active", "failed"; "inactive" while its job is still pending) and
    // its result.
    QString startResult(QString* result);

    QString timer_;
    QString service_;
    QString clock_;
    // The writing end of the clock service's input while it runs, or -1.
    int lifeline_ = -1;
    // The manager refused for the run (systemd before 254).
    bool refused_ = false;
    // The manager may hold this clock's timer: from the start call on,
    // answered or not, until it is stopped.
    bool started_ = false;
    std::string refusal_;
};

// The manager's version ("252.30-1~deb12u2" gives 252); 0 when unknown.
int systemdMajorVersion(const QString& version);

} // namespace vmkt
