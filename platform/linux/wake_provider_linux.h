// The one small interface behind which each way of waking the machine on
// Linux sits (platform/linux/wake_*_linux.*), and what `vmkt --check-wake`
// says of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

} // namespace vmkt
