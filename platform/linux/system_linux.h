// The program's path and the power operations on Linux: systemd-logind on the
// system bus for power off and suspend, the X11 DPMS extension for the
// display. Every operation returns at once and reports nothing.
#pragma once

#include "app/platform.h"
#include "platform/linux/wake_linux.h"

#include <string>

namespace vmkt {

class LinuxSystem : public System {
public:
    // The executable's path from /proc/self/exe; empty when it cannot be read.
    std::string programPath() override;
    // org.freedesktop.login1.Manager.PowerOff(false), not waiting for a reply.
    void powerOff() override;
    // org.freedesktop.login1.Manager.Suspend(false), not waiting for a reply.
    void suspend() override;
    // DPMS "off" on the display named by $DISPLAY, when it has DPMS.
    void displayOff() override;
    // An alarm timer, else KDE's power daemon (see wake_linux.h).
    bool setWakeUp(std::int64_t localMillis) override { return waker_.set(localMillis); }
    void clearWakeUp() override { waker_.clear(); }
    // holdAwake is left to the desktop: its idle policy gives a woken
    // machine minutes before it sleeps again, and the alarm comes 30 s after
    // the wake-up.

    LinuxWaker& waker() { return waker_; }

private:
    LinuxWaker waker_;
};

} // namespace vmkt
