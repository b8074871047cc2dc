// The wake-up path through the program's helper, vmkt-wake: a small program
// installed with the one capability CAP_WAKE_ALARM, for a user who may not
// use the kernel's alarm timer himself. The clock starts it when it first
// needs it and speaks to it one line each way (wake_line.h); closing the
// connection ends the helper and its wake-up.
#pragma once

#include "platform/linux/wake_provider_linux.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace vmkt {

class WakeHelperProvider : public WakeProvider {
public:
    explicit WakeHelperProvider(std::string path);
    ~WakeHelperProvider() override;
    std::string name() const override { return "vmkt-wake helper"; }
    bool set(std::int64_t utcMillis) override;
    void clear() override;
    WakeCheck check() override;
    // The running helper's process, or -1.
    pid_t pid() const { return pid_; }

private:
    bool start();
    void stop();
    // Sends one line and gives the answer; nothing when the helper did not
    // answer in time (it is then ended).
    std::optional<std::string> ask(const std::string& line);

    std::string path_;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string pending_;
    bool armed_ = false;
    // The helper cannot wake the machine in this run: it is missing, or it
    // was refused the alarm timer (installed without the capability).
    bool refused_ = false;
};

} // namespace vmkt
