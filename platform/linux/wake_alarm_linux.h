// A wake-up provider: the process's own kernel alarm timer.
#pragma once

#include "platform/linux/wake_provider_linux.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace vmkt {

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

} // namespace vmkt
