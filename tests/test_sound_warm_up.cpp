// The sound output is readied only in the seconds before an alarm with a
// sound falls due, and let go when the alarm has rung out or been stopped, or
// when no alarm is near any more: an idle or long-armed clock holds no stream
// or device open.
#include "app/program.h"
#include "platform/headless/platform_headless.h"

#include <gtest/gtest.h>

#include <string>

namespace vmkt {
namespace {

struct Clock {
    HeadlessPlatform world;
    Program program{world.platform()};

    explicit Clock(std::int64_t msOfDay = 8 * 3600000) {
        world.setTimeOfDay(msOfDay);
        world.attach(program);
        program.start();
        world.settle();
    }
    void mode(int index) {
        program.组合框1.userChoose(index);
        world.settle();
    }
    void fields(const char* h, const char* m, const char* s) {
        program.时1.userEdit(h);
        program.分1.userEdit(m);
        program.秒1.userEdit(s);
        world.settle();
    }
    void click() {
        program.超级按钮开始.userClick();
        world.settle();
    }
    bool warm() { return world.sound().warm(); }
    int warmUps() { return world.sound().warmUps(); }
    bool ringing() { return world.sound().sounding() == 1; }
};

TEST(SoundWarmUp, ACountdownReadiesTheOutputInItsLastSecondsAndLetsGoAfterTheRing) {
    Clock c;
    EXPECT_FALSE(c.warm()) << "an idle clock holds the output";
    c.fields("0", "0", "10");
    c.click();
    EXPECT_FALSE(c.warm()) << "readied ten seconds ahead";
    c.world.advance(4000);
    EXPECT_FALSE(c.warm());
    c.world.advance(1000); // 5 s left
    EXPECT_TRUE(c.warm());
    c.world.advance(5000);
    ASSERT_TRUE(c.ringing());
    EXPECT_TRUE(c.warm());
    c.world.advance(180000); // the ring length
    ASSERT_FALSE(c.ringing());
    EXPECT_FALSE(c.warm()) << "still readied after the ring";
    EXPECT_EQ(c.warmUps(), 1);
}

TEST(SoundWarmUp, ASnoozeLetsGoAndReadiesTheOutputBeforeItsNextRing) {
    Clock c;
    c.fields("0", "0", "1");
    c.click();
    c.world.advance(1000);
    ASSERT_TRUE(c.ringing());
    c.program.稍后再响.userSelect();
    c.world.settle();
    ASSERT_FALSE(c.ringing());
    EXPECT_FALSE(c.warm()) << "held through the five minutes of the snooze";
    c.world.advance(294000); // 6 s left
    EXPECT_FALSE(c.warm());
    c.world.advance(1000); // 5 s left
    EXPECT_TRUE(c.warm());
    c.world.advance(5000);
    ASSERT_TRUE(c.ringing());
    EXPECT_TRUE(c.warm());
    EXPECT_EQ(c.warmUps(), 2);
}

TEST(SoundWarmUp, TheStopOrTheEndLetGo) {
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "end" : "stop");
        Clock c;
        c.fields("0", "0", "3");
        c.click();
        EXPECT_TRUE(c.warm()) << "due within seconds of the start";
        if (end) {
            c.program.requestDestroy();
            c.world.settle();
        } else {
            c.click();
        }
        EXPECT_FALSE(c.warm());
    }
}

TEST(SoundWarmUp, OnlyAnAlarmWithASound) {
    for (const int action : {3, 4, 5, 6}) {
        SCOPED_TRACE(action);
        Clock c;
        c.program.组合框声音.setSelection(action);
        c.fields("0", "0", "3");
        c.click();
        c.world.advance(2000);
        EXPECT_FALSE(c.warm());
        EXPECT_EQ(c.warmUps(), 0);
    }
}

TEST(SoundWarmUp, ASpecifiedTimeByTheClockAndItsEdits) {
    Clock c(8 * 3600000);
    c.mode(1);
    c.fields("8", "0", "20");
    c.click();
    c.world.advance(14000); // 08:00:14, 6 s ahead
    EXPECT_FALSE(c.warm());
    c.world.advance(1000); // 08:00:15
    EXPECT_TRUE(c.warm());
    // Moved an hour on: nothing near any more.
    c.program.时1.userEdit("9");
    c.world.advance(1000);
    EXPECT_FALSE(c.warm());
    c.program.时1.userEdit("8");
    c.world.advance(4000); // 08:00:20
    ASSERT_TRUE(c.ringing());
    EXPECT_TRUE(c.warm());
    c.click();
    EXPECT_FALSE(c.warm());
    EXPECT_EQ(c.warmUps(), 2);
}

TEST(SoundWarmUp, OnTheHourAtTheEndOfTheMinuteBefore) {
    Clock c(8 * 3600000 + 50000); // 08:00:50
    c.mode(2);
    c.fields("0", "1", "0");
    c.click();
    EXPECT_FALSE(c.warm());
    c.world.advance(5000); // 08:00:55
    EXPECT_TRUE(c.warm());
    c.world.advance(5000); // 08:01:00
    ASSERT_TRUE(c.ringing());
    c.world.advance(180000); // rung out at 08:04:00; the hourly tick goes on
    ASSERT_FALSE(c.ringing());
    c.world.advance(1000);
    EXPECT_FALSE(c.warm());
    EXPECT_EQ(c.warmUps(), 1);
}

} // namespace
} // namespace vmkt
