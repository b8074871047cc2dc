// Waking the machine on Windows: the waitable timer's absolute due time and
// its resume flag (through the seam, and once for real under Wine), and the
// execution state held while a woken machine waits for its alarm.
#include "app/program.h"
#include "platform/headless/platform_headless.h"
#include "platform/windows/system_windows.h"
#include "platform/windows/timers_windows.h"
#include "tests/arm_specified.h"
#include "ui/win32/front_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

namespace vmkt {
namespace {

struct TimerCall {
    std::int64_t due;
    LONG period;
    BOOL resume;
};
std::vector<TimerCall> timerCalls;
std::vector<EXECUTION_STATE> stateCalls;

BOOL WINAPI recordTimer(HANDLE, const LARGE_INTEGER* due, LONG period, PTIMERAPCROUTINE, LPVOID,
                        BOOL resume) {
    timerCalls.push_back({due->QuadPart, period, resume});
    return TRUE;
}

EXECUTION_STATE WINAPI recordState(EXECUTION_STATE state) {
    stateCalls.push_back(state);
    return ES_CONTINUOUS;
}

std::int64_t utcNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                     now.dwLowDateTime);
}

TEST(WindowsWakeUp, TheTimerIsAbsoluteInUtcWithResumeOn) {
    timerCalls.clear();
    WindowsSystem system;
    system.calls.setWaitableTimer = recordTimer;
    WindowsClock clock;
    // Two hours from now by the local clock, which is two hours from now in
    // UTC too unless summer time changes in between (not within the next
    // two hours of a test run, by the zone's rules, on a date it is checked).
    const std::int64_t hourMs = 3600000;
    const std::int64_t before = utcNow();
    ASSERT_TRUE(system.setWakeUp(clock.localMillis() + 2 * hourMs));
    const std::int64_t after = utcNow();
    ASSERT_EQ(timerCalls.size(), 1u);
    const TimerCall& c = timerCalls[0];
    EXPECT_EQ(c.resume, TRUE);
    EXPECT_EQ(c.period, 0);
    // Positive: an absolute due time, in 100 ns units.
    EXPECT_GT(c.due, 0);
    EXPECT_GE(c.due, before + 2 * hourMs * 10000 - 10000 * 1000);
    EXPECT_LE(c.due, after + 2 * hourMs * 10000 + 10000 * 1000);
}

// The real timer under Wine: one an hour ahead waits, one a second behind
// the local clock is due at once, which an absolute UTC due time gives and a
// local or relative one would not.
TEST(WindowsWakeUp, TheRealTimerFallsDueAtTheLocalInstant) {
    WindowsSystem system;
    WindowsClock clock;
    ASSERT_TRUE(system.setWakeUp(clock.localMillis() + 3600000));
    ASSERT_NE(system.wakeTimer(), nullptr);
    EXPECT_EQ(WaitForSingleObject(system.wakeTimer(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(system.setWakeUp(clock.localMillis() - 1000));
    EXPECT_EQ(WaitForSingleObject(system.wakeTimer(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    system.clearWakeUp();
}

TEST(WindowsWakeUp, TheSystemIsHeldAwakeAndReleased) {
    stateCalls.clear();
    WindowsSystem system;
    system.calls.setThreadExecutionState = recordState;
    system.holdAwake(true);
    system.holdAwake(false);
    ASSERT_EQ(stateCalls.size(), 2u);
    EXPECT_EQ(stateCalls[0], static_cast<EXECUTION_STATE>(ES_SYSTEM_REQUIRED | ES_CONTINUOUS));
    EXPECT_EQ(stateCalls[1], static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
}

// The real call: the thread's state is what the last call set.
TEST(WindowsWakeUp, TheRealExecutionStateFollows) {
    WindowsSystem system;
    system.holdAwake(true);
    const EXECUTION_STATE held = SetThreadExecutionState(ES_SYSTEM_REQUIRED | ES_CONTINUOUS);
    system.holdAwake(false);
    const EXECUTION_STATE released = SetThreadExecutionState(ES_CONTINUOUS);
    EXPECT_EQ(held & ES_SYSTEM_REQUIRED, static_cast<EXECUTION_STATE>(ES_SYSTEM_REQUIRED));
    EXPECT_EQ(released & ES_SYSTEM_REQUIRED, 0u);
}

// A resume compares an armed 指定 alarm with the clock at once, not at the
// next tick: the message alone makes it fall due. A suspend does nothing.
TEST(WindowsDisplay, AResumeComparesTheArmedAlarmAtOnce) {
    HeadlessPlatform world; // clock, settings, sound and system in memory
    world.setTimeOfDay((7 * 3600 + 4 * 60 + 58) * 1000 + 500);
    WindowsTimers timers;
    Win32Front front(GetModuleHandleW(nullptr), timers, world.sound());
    Platform platform{world, timers, front, world.sound(), world.registry(), world};
    Program program(platform);
    ASSERT_TRUE(front.create(program));
    program.start();
    front.settle();
    armSpecifiedAt0705(program, [&front] { front.settle(); });
    ASSERT_EQ(program.时钟指定.period(), 1000);
    ASSERT_TRUE(world.wakeUp().has_value());

    // Asleep over the set second; no tick has run since.
    world.setTimeOfDay((7 * 3600 + 5 * 60) * 1000 + 200);
    SendMessageW(front.ownerWindow(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    EXPECT_EQ(program.时钟指定.period(), 1000);
    SendMessageW(front.ownerWindow(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_EQ(program.时钟指定.period(), 0);
    EXPECT_EQ(program.标签2.caption(), "注意：到时间了！");
    ASSERT_NE(world.sound().last(), std::nullopt);
    EXPECT_TRUE(world.sound().last()->looped);
    // Woken for it: the machine stays awake until the ring is over.
    EXPECT_TRUE(world.heldAwake());
    EXPECT_FALSE(world.wakeUp().has_value());

    program.requestDestroy();
    front.settle();
    EXPECT_TRUE(program.destroyed());
}

} // namespace
} // namespace vmkt
