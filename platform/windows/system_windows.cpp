#include "platform/windows/system_windows.h"

#include "platform/windows/utf16_windows.h"

#include <powrprof.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vmkt {

namespace {

// Enables the shutdown privilege in the process token. False when the token
// cannot be opened or the privilege is not held.
bool enableShutdownPrivilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    bool ok = LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
    if (ok) {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        SetLastError(ERROR_SUCCESS);
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        ok = GetLastError() == ERROR_SUCCESS;
    }
    CloseHandle(token);
    return ok;
}

} // namespace

std::string WindowsSystem::programPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size())
            return toUtf8(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string WindowsSystem::autostartEntryFor(const std::string& path) {
    if (path.find(' ') == std::string::npos)
        return path;
    return '"' + path + '"';
}

std::string WindowsSystem::autostartEntry() {
    return autostartEntryFor(programPath());
}

void WindowsSystem::powerOff() {
    if (enableShutdownPrivilege())
        ExitWindowsEx(EWX_POWEROFF | EWX_FORCE, 0);
}

void WindowsSystem::suspend() {
    if (enableShutdownPrivilege())
        SetSuspendState(FALSE, TRUE, FALSE);
}

// The command goes to our own window's default procedure, which hands it to
// the system. A broadcast would wait for every top-level window and hang the
// clock whenever another program hangs.
void WindowsSystem::displayOff() {
    if (window_)
        DefWindowProcW(window_, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    else
        SendMessageTimeoutW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2,
                            SMTO_ABORTIFHUNG | SMTO_NORMAL, 100, nullptr);
}

WindowsSystem::~WindowsSystem() {
    if (wakeTimer_)
        CloseHandle(wakeTimer_);
}

std::int64_t WindowsSystem::utcDueTime(std::int64_t localMillis) {
    const auto ticks = static_cast<std::uint64_t>(localMillis) * 10000;
    FILETIME localFile{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME local{}, utc{};
    FILETIME utcFile{};
    // By the time zone's rules for that day: across a change of summer time
    // the machine wakes at the wall-clock time asked for.
    if (!FileTimeToSystemTime(&localFile, &local) ||
        !TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
        !SystemTimeToFileTime(&utc, &utcFile))
        return static_cast<std::int64_t>(ticks);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(utcFile.dwHighDateTime) << 32) |
                                     utcFile.dwLowDateTime);
}

bool WindowsSystem::setWakeUp(std::int64_t localMillis) {
    if (!wakeTimer_)
        wakeTimer_ = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    if (!wakeTimer_)
        return false;
    LARGE_INTEGER due;
    // A positive due time is absolute.
    due.QuadPart = std::max<std::int64_t>(utcDueTime(localMillis), 1);
    SetLastError(ERROR_SUCCESS);
    if (!calls.setWaitableTimer(wakeTimer_, &due, 0, nullptr, nullptr, TRUE))
        return false;
    // The timer is set, but the system cannot resume on it.
    if (GetLastError() == ERROR_NOT_SUPPORTED) {
        CancelWaitableTimer(wakeTimer_);
        return false;
    }
    return true;
}

void WindowsSystem::clearWakeUp() {
    if (wakeTimer_)
        CancelWaitableTimer(wakeTimer_);
}

void WindowsSystem::holdAwake(bool hold) {
    calls.setThreadExecutionState(hold ? ES_SYSTEM_REQUIRED | ES_CONTINUOUS : ES_CONTINUOUS);
}

} // namespace vmkt
