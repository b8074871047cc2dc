// Waking the machine from sleep for an alarm on Linux, and hearing that it
// has resumed. A wake-up is an alarm timer (a timerfd on CLOCK_REALTIME_ALARM)
// where the process may use one (CAP_WAKE_ALARM: root, or a session that
// grants it); otherwise KDE's power daemon on the session bus schedules it;
// otherwise the machine cannot be woken. A resume is logind's
// PrepareForSleep(false) on the system bus, or the power daemon's call back
// when it woke the machine for us.
#pragma once

#include <QObject>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

namespace vmkt {

// The object the KDE power daemon calls back on when it has woken the
// machine for a wake-up of ours.
class KdeWakeupCallback : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.PowerManagement")
public:
    std::function<void()> onCalled;
public slots:
    Q_SCRIPTABLE void wakeupCallback(int cookie);
};

class LinuxWaker : public QObject {
    Q_OBJECT
public:
    enum class Path { None, AlarmTimer, KdePowerDaemon };

    LinuxWaker();
    ~LinuxWaker() override;
    LinuxWaker(const LinuxWaker&) = delete;
    LinuxWaker& operator=(const LinuxWaker&) = delete;

    // Sets the one wake-up for the instant at which the local clock reads
    // `localMillis` (milliseconds since the epoch plus the local offset from
    // UTC, as QtClock gives them); false when no path takes it.
    bool set(std::int64_t localMillis);
    void clear();
    // The path that holds the wake-up now.
    Path path() const { return path_; }
    // When the alarm timer is armed, its due instant as the kernel has it.
    std::optional<timespec> alarmTimerDue() const;

    // From now on onResumed runs whenever the system has resumed from sleep.
    // Connects once the event loop runs, and again later while the system
    // bus does not answer.
    void watchResume();
    // Whether logind's signal is heard now.
    bool resumeWatched() const { return resumeWatched_; }
    std::function<void()> onResumed;

    // The path the KDE power daemon is told to call back on.
    static constexpr const char* kCallbackPath = "/org/vemko/vmkt/Wakeup";

private slots:
    void prepareForSleep(bool starting);

private:
    void connectResume();
    bool setAlarmTimer(std::int64_t utcMillis);
    bool setKde(std::int64_t utcMillis);
    void clearKde();

    int alarmFd_ = -1;
    bool alarmRefused_ = false;
    Path path_ = Path::None;
    std::optional<std::uint32_t> kdeCookie_;
    bool callbackRegistered_ = false;
    bool resumeWatched_ = false;
    KdeWakeupCallback callback_;
};

// The instant (milliseconds since the epoch) at which the local clock reads
// `localMillis`, by the time zone's rules for that day: a wake-up across a
// change of summer time comes at the wall-clock time asked for.
std::int64_t utcForLocalMillis(std::int64_t localMillis);

} // namespace vmkt
