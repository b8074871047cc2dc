// A wake-up provider: KDE's power daemon on the session bus.
#pragma once

#include "platform/linux/wake_provider_linux.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

} // namespace vmkt
