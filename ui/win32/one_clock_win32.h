// One clock per session. The first start holds a named mutex in the
// session's namespace for as long as it runs; a later start finds it held,
// asks the running clock to show its strip (what the tray menu's 显示界面
// does) and ends.
#pragma once

#include <windows.h>

namespace vmkt {

class SessionClock {
public:
    SessionClock() = default;
    ~SessionClock();
    SessionClock(const SessionClock&) = delete;
    SessionClock& operator=(const SessionClock&) = delete;

    enum class Start {
        Alone,      // this start is the session's clock and runs
        Shown,      // a clock runs already and has shown its strip
        Unanswered, // a clock runs already and did not answer
    };
    // Waits until this start holds the session's clock, or the running clock
    // has answered. A clock that is still starting is waited for until its
    // window is there; one that is ending, until it has ended. A mutex this
    // start may not open (a clock with administrator rights holds it) means
    // a clock runs: it is asked to show its strip and this start ends
    // (Shown). Without the mutex for any other reason each start runs alone.
    Start claim();

private:
    Start showUnopenable();

    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

} // namespace vmkt
