// The 指定 alarm and a sleeping machine, beyond what the scenario files can
// see: the balloons' icon and display time, and the machine held awake after
// a wake-up until the alarm has rung out.
#include "app/program.h"
#include "platform/headless/platform_headless.h"
#include "tests/arm_specified.h"

#include <gtest/gtest.h>

#include <functional>

namespace vmkt {
namespace {

constexpr std::int64_t kHour = 3600000;

// The program at 22:00 in mode 指定, set for 07:05:00 and armed.
struct Armed {
    HeadlessPlatform world;
    Program program{world.platform()};

    explicit Armed(bool refuseWakeUps = false) {
        world.setTimeOfDay(22 * kHour);
        if (refuseWakeUps)
            world.refuseWakeUps();
        world.attach(program);
        program.start();
        world.settle();
        armSpecifiedAt0705(program, [this] { world.settle(); });
    }
    void click() {
        program.超级按钮开始.userClick();
        world.settle();
    }
};

TEST(WakeUp, TheWarningsAreShownForTheShortestTime) {
    Armed a(true);
    ASSERT_EQ(a.world.balloons().size(), 1u);
    // From 22:00 to 08:00: 07:05 was slept through.
    a.world.sleep(10 * kHour);
    ASSERT_EQ(a.world.balloons().size(), 2u);
    for (const auto& b : a.world.balloons()) {
        EXPECT_EQ(b.icon, BalloonIcon::Warning) << b.text;
        EXPECT_EQ(b.displayMs, 0) << b.text;
    }
}

TEST(WakeUp, TheStoppedPowerCountdownIsToldAsAWarningForTheShortestTime) {
    HeadlessPlatform world;
    Program program{world.platform()};
    world.attach(program);
    program.start();
    world.settle();
    program.组合框声音.userChoose(4); // 关机
    world.settle();
    program.超级按钮开始.userClick();
    world.settle();
    world.sleep(kHour);
    ASSERT_EQ(world.balloons().size(), 1u);
    EXPECT_EQ(world.balloons()[0].text, "电脑睡眠过，倒计已经停止。");
    EXPECT_EQ(world.balloons()[0].icon, BalloonIcon::Warning);
    EXPECT_EQ(world.balloons()[0].displayMs, 0);
}

TEST(WakeUp, AMachineWokenForTheAlarmStaysAwakeUntilItHasRungOut) {
    Armed a;
    a.world.sleep(10 * kHour);
    ASSERT_EQ(a.world.localMillis() % (24 * kHour), (7 * 3600 + 4 * 60 + 30) * 1000);
    EXPECT_TRUE(a.world.heldAwake());
    a.world.advance(30000);
    ASSERT_EQ(a.program.时钟指定.period(), 0) << "the alarm has not fired";
    EXPECT_TRUE(a.world.heldAwake());
    // The ring length is 180 seconds.
    a.world.advance(179000);
    EXPECT_TRUE(a.world.heldAwake());
    a.world.advance(1000);
    EXPECT_EQ(a.program.时钟监视变量.period(), 0);
    EXPECT_FALSE(a.world.heldAwake());
}

TEST(WakeUp, TheStopAnEditOrTheEndReleaseTheMachine) {
    const struct {
        const char* what;
        std::function<void(Armed&)> act;
    } cases[] = {
        {"stop",
         [](Armed& a) {
             a.click();
         }},
        {"edit",
         [](Armed& a) {
             a.program.分1.userEdit("6");
         }},
        {"end",
         [](Armed& a) {
             a.program.requestDestroy();
             a.world.settle();
         }},
    };
    for (const auto& c : cases) {
        Armed a;
        a.world.sleep(10 * kHour);
        ASSERT_TRUE(a.world.heldAwake()) << c.what;
        c.act(a);
        EXPECT_FALSE(a.world.heldAwake()) << c.what;
    }
}

TEST(WakeUp, AResumeLongBeforeTheWakeUpDoesNotHoldTheMachine) {
    Armed a;
    a.world.sleep(5 * kHour);
    EXPECT_FALSE(a.world.heldAwake());
    EXPECT_TRUE(a.world.wakeUp().has_value());
}

// A resume less than 2 minutes before the set time holds the machine, woken
// for the alarm or not (the lid opened a minute before, or a system that
// could not be asked to wake it); one earlier does not.
TEST(WakeUp, AResumeLessThanTwoMinutesBeforeTheSetTimeHoldsTheMachine) {
    const struct {
        std::int64_t sleepUntil; // ms after 22:00
        bool refuseWakeUps;
        bool held;
    } cases[] = {
        {(9 * 3600 + 3 * 60 + 5) * 1000, false, true},   // 07:03:05, 1:55 before
        {(9 * 3600 + 3 * 60 + 5) * 1000, true, true},    // the same without a wake-up
        {(9 * 3600 + 2 * 60 + 55) * 1000, false, false}, // 07:02:55, 2:05 before
        {(9 * 3600 + 2 * 60 + 55) * 1000, true, false},
    };
    for (const auto& c : cases) {
        Armed a(c.refuseWakeUps);
        a.world.sleep(c.sleepUntil);
        EXPECT_EQ(a.world.heldAwake(), c.held) << c.sleepUntil << " " << c.refuseWakeUps;
    }
}

// A long ring does not keep the machine awake for good: it is let go 5
// minutes after the set time, while the alarm goes on ringing.
TEST(WakeUp, TheMachineIsLetGoFiveMinutesAfterTheSetTime) {
    Armed a;
    a.program.无操作时长鸣.setChecked(true);
    a.world.sleep(10 * kHour);
    ASSERT_TRUE(a.world.heldAwake());
    // 07:04:30 → 07:09:59: held.
    a.world.advance(329000);
    ASSERT_NE(a.program.时钟监视变量.period(), 0) << "the alarm does not ring";
    EXPECT_TRUE(a.world.heldAwake());
    a.world.advance(1000);
    EXPECT_FALSE(a.world.heldAwake());
    EXPECT_NE(a.program.时钟监视变量.period(), 0) << "the ring was ended";
}

} // namespace
} // namespace vmkt
