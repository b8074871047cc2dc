// Waking the machine from sleep for an alarm on Linux, and hearing that it
// has resumed. Each way of waking the machine is a provider behind one small
// interface; the waker tries them in the order of defaultWakeProviders (the
// one list of that order), and the first that takes a wake-up holds it. A
// resume is logind's PrepareForSleep(false) on the system bus, or a
// provider's call back when it woke the machine for us.
#pragma once

#include <QObject>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileSystemWatcher;

namespace vmkt {

// What a provider can do on this system, for `vmkt --check-wake`.
struct WakeCheck {
    bool canWake = false;
    std::string detail; // a few words: "can wake the machine", "refused, ..."
};

// One way of waking the machine. A provider holds at most one wake-up.
class WakeProvider {
public:
    virtual ~WakeProvider() = default;
    // The path's name, as --help and --check-wake call it.
    virtual std::string name() const = 0;
    // Sets (or moves) its wake-up to the instant, in milliseconds since the
    // epoch (UTC); false when the system refuses it. A refusal leaves no
    // wake-up of this provider behind.
    virtual bool set(std::int64_t utcMillis) = 0;
    // Removes its wake-up, if it holds one.
    virtual void clear() = 0;
    // Removes what a clock that is gone (killed, crashed) left on this path,
    // and never a living clock's wake-up. Most paths end with their clock
    // and leave nothing.
    virtual void clearLeftovers() {}
    // Tries the path without leaving a wake-up behind.
    virtual WakeCheck check() = 0;
    // Called by the provider when the machine was woken for its wake-up and
    // it hears of it before logind says so (KDE's power daemon calls back).
    std::function<void()> resumed;
};

// The paths in the order they are tried: the process's own alarm timer, the
// user's systemd manager, the program's helper with the one capability, KDE's
// power daemon. `helperPath` is the helper program's file.
std::vector<std::unique_ptr<WakeProvider>> defaultWakeProviders(const std::string& helperPath);

// Where the helper is for a program at `programPath`: the package's libexec
// folder beside the program's bin folder, else beside the program (a build
// tree).
std::string wakeHelperPath(const std::string& programPath);

class LinuxWaker : public QObject {
    Q_OBJECT
public:
    // With the system's paths (defaultWakeProviders), or with the given ones.
    LinuxWaker();
    explicit LinuxWaker(std::vector<std::unique_ptr<WakeProvider>> providers);
    ~LinuxWaker() override;
    LinuxWaker(const LinuxWaker&) = delete;
    LinuxWaker& operator=(const LinuxWaker&) = delete;

    // Sets the one wake-up for the instant at which the local clock reads
    // `localMillis` (milliseconds since the epoch plus the local offset from
    // UTC, as QtClock gives them); false when no path takes it. The path that
    // takes it holds it; the path that held the one before clears it.
    bool set(std::int64_t localMillis);
    void clear();
    // Clears on every path what a clock that is gone left behind (a systemd
    // timer whose clock has ended); a running clock's wake-up stays.
    void clearLeftovers();
    // The provider that holds the wake-up now, or nullptr.
    WakeProvider* holder() const;
    const std::vector<std::unique_ptr<WakeProvider>>& providers() const { return providers_; }

    // From now on onResumed runs whenever the system has resumed from sleep.
    // Connects once the event loop runs, and again later while the system
    // bus does not answer; whether it answers is found out without holding
    // up the user-interface thread. A bus whose socket is not there is
    // waited for by watching the socket's folder, so an idle clock on a
    // machine without one is woken by nothing.
    void watchResume();
    // Whether logind's signal is heard now.
    bool resumeWatched() const { return resumeWatched_; }
    // Whether the system bus is awaited by watching for its socket to appear.
    bool awaitingBusSocket() const;
    std::function<void()> onResumed;
    // How long a system bus that did not answer is left before it is tried
    // again (one whose socket is missing is tried when the socket appears).
    void setBusRetryMs(int ms) { busRetryMs_ = ms; }

private slots:
    void prepareForSleep(bool starting);

private:
    void connectResume();
    void busProbed(bool answers);
    bool watchForSocket();
    void stopWatchingForSocket();

    std::vector<std::unique_ptr<WakeProvider>> providers_;
    int holder_ = -1;
    bool resumeWatched_ = false;
    bool probing_ = false;
    int busRetryMs_ = 30000;
    // The folder of a missing system bus socket, while it is awaited.
    QFileSystemWatcher* socketWatch_ = nullptr;
};

// The process's own alarm timer: a timerfd on CLOCK_REALTIME_ALARM, which
// needs CAP_WAKE_ALARM (root, or a session that grants it).
class AlarmTimerProvider : public WakeProvider {
public:
    ~AlarmTimerProvider() override;
    std::string name() const override { return "kernel alarm timer"; }
    bool set(std::int64_t utcMillis) override;
    void clear() override;
    WakeCheck check() override;
    // When armed, its due instant as the kernel has it.
    std::optional<timespec> due() const;

private:
    int fd_ = -1;
    bool refused_ = false;
};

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

// KDE's power daemon on the session bus (Plasma).
class KdePowerProvider : public WakeProvider {
public:
    KdePowerProvider();
    ~KdePowerProvider() override;
    std::string name() const override { return "KDE power daemon"; }
    bool set(std::int64_t utcMillis) override;
    void clear() override;
    WakeCheck check() override;

    // The path the daemon is told to call back on.
    static constexpr const char* kCallbackPath = "/org/vemko/vmkt/Wakeup";

private:
    std::optional<std::uint32_t> cookie_;
    bool callbackRegistered_ = false;
    KdeWakeupCallback callback_;
};

// The instant (milliseconds since the epoch) at which the local clock reads
// `localMillis`, by the time zone's rules for that day: a wake-up across a
// change of summer time comes at the wall-clock time asked for.
std::int64_t utcForLocalMillis(std::int64_t localMillis);

} // namespace vmkt
