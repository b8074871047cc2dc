// Waking the machine from sleep for an alarm on Linux, and hearing that it
// has resumed. Each way of waking the machine is a provider behind one small
// interface; the waker tries them in the order of defaultWakeProviders (the
// one list of that order), and the first that takes a wake-up holds it. A
// resume is logind's PrepareForSleep(false) on the system bus, or a
// provider's call back when it woke the machine for us.
#pragma once

#include "platform/linux/wake_alarm_linux.h"
#include "platform/linux/wake_kde_linux.h"
#include "platform/linux/wake_provider_linux.h"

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

// The instant (milliseconds since the epoch) at which the local clock reads
// `localMillis`, by the time zone's rules for that day: a wake-up across a
// change of summer time comes at the wall-clock time asked for.
std::int64_t utcForLocalMillis(std::int64_t localMillis);

} // namespace vmkt
