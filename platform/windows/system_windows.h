// The program's own path, the autostart entry and the power operations on
// Windows.
#pragma once

#include "app/platform.h"

#include <windows.h>

namespace vmkt {

class WindowsSystem : public System {
public:
    // The module file name of the running program.
    std::string programPath() override;
    // The path, in quotes when it holds a space: an unquoted path with spaces
    // in a Run entry lets Windows try to start a program named by its first
    // words. A path without spaces is stored bare.
    std::string autostartEntry() override;
    void powerOff() override;
    void suspend() override;
    void displayOff() override;

    // The window through which the display is switched off.
    void setWindow(HWND window) { window_ = window; }

    // A waitable timer with resume on: the system wakes the machine when it
    // falls due (the power plan must allow wake timers). Refused when the
    // system cannot resume on a timer.
    bool setWakeUp(std::int64_t localMillis) override;
    void clearWakeUp() override;
    // ES_SYSTEM_REQUIRED | ES_CONTINUOUS on the user-interface thread while
    // held: a machine woken by a timer would otherwise sleep again within
    // minutes.
    void holdAwake(bool hold) override;

    // The system calls that set the wake-up and the execution state. Tests
    // put recorders in their place.
    struct PowerCalls {
        BOOL(WINAPI* setWaitableTimer)
        (HANDLE, const LARGE_INTEGER*, LONG, PTIMERAPCROUTINE, LPVOID, BOOL) = SetWaitableTimer;
        EXECUTION_STATE(WINAPI* setThreadExecutionState)(EXECUTION_STATE) = SetThreadExecutionState;
    };
    PowerCalls calls;

    // The absolute due time (UTC, in 100-nanosecond units since 1601) at
    // which the local clock reads `localMillis` (WindowsClock's scale).
    static std::int64_t utcDueTime(std::int64_t localMillis);
    // The waitable timer, once a wake-up has been set.
    HANDLE wakeTimer() const { return wakeTimer_; }

    WindowsSystem() = default;
    ~WindowsSystem() override;
    WindowsSystem(const WindowsSystem&) = delete;
    WindowsSystem& operator=(const WindowsSystem&) = delete;

    // The autostart entry for a given path.
    static std::string autostartEntryFor(const std::string& path);

private:
    HWND window_ = nullptr;
    HANDLE wakeTimer_ = nullptr;
};

} // namespace vmkt
