#include "ui/win32/one_clock_win32.h"

#include "ui/win32/front_win32.h"

namespace vmkt {

namespace {

// "Local\": the session's own namespace, so that each user signed in on the
// machine has a clock.
constexpr wchar_t kMutexName[] = L"Local\\VMKT.SessionClock";

// How long a later start waits for the running clock's window and answer.
constexpr DWORD kPatienceMs = 30000;
constexpr DWORD kAnswerMs = 10000;
constexpr DWORD kPollMs = 50;

} // namespace

SessionClock::~SessionClock() {
    if (held_)
        ReleaseMutex(mutex_);
    if (mutex_)
        CloseHandle(mutex_);
}

// A clock started with administrator rights holds the mutex with a security
// descriptor that a normal-rights start may not open: the clock runs all the
// same. It lets the show request through from a start with fewer rights, so
// it is asked to show its strip; this start ends either way.
SessionClock::Start SessionClock::showUnopenable() {
    const UINT request = Win32Front::showRequestMessage();
    const ULONGLONG until = GetTickCount64() + kPatienceMs;
    while (request != 0) {
        if (HWND running = Win32Front::runningOwnerWindow()) {
            DWORD_PTR answer = FALSE;
            SendMessageTimeoutW(running, request, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &answer);
            break;
        }
        if (GetTickCount64() >= until)
            break;
        Sleep(kPollMs);
    }
    return Start::Shown;
}

SessionClock::Start SessionClock::claim() {
    if (!mutex_) {
        mutex_ = CreateMutexW(nullptr, FALSE, kMutexName);
        if (!mutex_ && GetLastError() == ERROR_ACCESS_DENIED)
            return showUnopenable();
    }
    if (!mutex_)
        return Start::Alone;
    const UINT request = Win32Front::showRequestMessage();
    const ULONGLONG until = GetTickCount64() + kPatienceMs;
    for (;;) {
        // Free, or left by a clock that ended without letting it go.
        const DWORD wait = WaitForSingleObject(mutex_, 0);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
            held_ = true;
            return Start::Alone;
        }
        if (HWND running = Win32Front::runningOwnerWindow(); running && request != 0) {
            DWORD_PTR answer = FALSE;
            if (SendMessageTimeoutW(running, request, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &answer) &&
                answer)
                return Start::Shown;
        }
        if (GetTickCount64() >= until)
            return Start::Unanswered;
        // The running clock's window is not there yet, or it is ending.
        const DWORD later = WaitForSingleObject(mutex_, kPollMs);
        if (later == WAIT_OBJECT_0 || later == WAIT_ABANDONED) {
            held_ = true;
            return Start::Alone;
        }
    }
}

} // namespace vmkt
