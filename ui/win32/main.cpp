// The Windows program: one clock per session (a later start shows the
// running clock's strip and ends with 0); the platform services, the clock's
// program and the Win32 front end, then the event loop until the window has
// been destroyed.
#include "app/program.h"
#include "platform/windows/registry_windows.h"
#include "platform/windows/sound_waveout.h"
#include "platform/windows/system_windows.h"
#include "platform/windows/timers_windows.h"
#include "ui/win32/front_win32.h"
#include "ui/win32/one_clock_win32.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    using namespace vmkt;
    SessionClock session;
    switch (session.claim()) {
    case SessionClock::Start::Alone:
        break;
    case SessionClock::Start::Shown:
        return 0;
    case SessionClock::Start::Unanswered:
        return 1;
    }
    WindowsClock clock;
    WindowsTimers timers;
    WaveOutSoundOutput sound;
    WindowsRegistry registry;
    WindowsSystem system;
    Win32Front front(instance, timers, sound);
    Platform platform{clock, timers, front, sound, registry, system};
    Program program(platform);
    if (!front.create(program)) {
        MessageBoxW(nullptr, L"无法创建窗口，Vemko闹钟不能启动。", L"Vemko闹钟",
                    MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return 1;
    }
    system.setWindow(front.barWindow());
    program.start();
    return front.run();
}
