// The program's path and the power operations on Linux: systemd-logind on the
// system bus for power off, suspend and keeping a woken machine awake, the
// X11 DPMS extension for the display. Every operation returns at once and
// reports nothing.
#pragma once

#include "app/platform.h"
#include "platform/linux/wake_linux.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace vmkt {

class LinuxSystem : public System {
public:
    LinuxSystem();
    explicit LinuxSystem(std::vector<std::unique_ptr<WakeProvider>> providers);
    ~LinuxSystem() override;

    // The executable's path from /proc/self/exe; empty when it cannot be read.
    std::string programPath() override;
    // org.freedesktop.login1.Manager.PowerOff(false), not waiting for a reply;
    // the machine is no longer held awake first.
    void powerOff() override;
    // org.freedesktop.login1.Manager.Suspend(false), the same way.
    void suspend() override;
    // DPMS "off" on the display named by $DISPLAY, when it has DPMS.
    void displayOff() override;
    // The first path of wake_linux.h that takes it.
    bool setWakeUp(std::int64_t localMillis) override { return waker_.set(localMillis); }
    void clearWakeUp() override { waker_.clear(); }
    // A logind inhibitor lock (sleep, the lid switch and idle, mode block),
    // asked for without waiting on the connection that hears resumes, and
    // released by closing its file descriptor. Refused (no logind, no right,
    // no system bus): the machine is not held, nothing else changes.
    void holdAwake(bool hold) override;
    // The inhibitor's descriptor while one is held, else -1.
    int inhibitorFd() const { return inhibitorFd_; }
    // Whether logind's answer to the request is still awaited.
    bool holdPending() const { return inhibitPending_; }

    LinuxWaker& waker() { return waker_; }

private:
    void releaseInhibitor();

    LinuxWaker waker_;
    // The receiver of logind's answers: gone with the system, so that an
    // answer that comes later is dropped.
    QObject replies_;
    bool holdWanted_ = false;
    bool inhibitPending_ = false;
    int inhibitorFd_ = -1;
};

} // namespace vmkt
