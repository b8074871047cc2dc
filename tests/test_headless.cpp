// The headless platform: timers in virtual time and the in-memory registry.
#include "platform/headless/platform_headless.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vmkt {
namespace {

// Each test gets a fresh platform and model. world must stay declared before model, because
// members are built in declaration order and model's initialiser reads world's timer service.
struct VirtualTime : ::testing::Test {
    HeadlessPlatform world;
    Model model{world.platform().timers};
    // Entries read "name@now" in virtual milliseconds. Tests compare the whole vector, so the
    // order of the ticks is checked as well as their times.
    std::vector<std::string> log;

    void SetUp() override {
        world.attach(model);
        // Each of the five timers gets a handler that logs its own name. t is captured by value
        // because the loop variable ends with each iteration.
        for (Timer* t : {&model.时钟倒计, &model.时钟指定, &model.时钟整点, &model.时钟闪烁,
                         &model.时钟监视变量})
            t->onTick = [this, t] {
                log.push_back(t->name() + "@" + std::to_string(world.now()));
            };
    }
};

// Trace: a 1000 ms period set at 0 ticks at 1000. Writing the same 1000 again at 1500 keeps the
// phase, so the next tick is at 2000, not 2500. At 2300 a new period of 250 counts from the write,
// giving 2550 and 2800 in the span that ends at 2800.
TEST_F(VirtualTime, RewritingThePeriodKeepsThePhaseAndAChangeRestarts) {
    model.时钟倒计.setPeriod(1000);
    world.advance(1500);
    model.时钟倒计.setPeriod(1000);
    world.advance(500);
    EXPECT_EQ(log, (std::vector<std::string>{"时钟倒计@1000", "时钟倒计@2000"}));
    log.clear();
    world.advance(300); // 2300
    model.时钟倒计.setPeriod(250);
    world.advance(500);
    EXPECT_EQ(log, (std::vector<std::string>{"时钟倒计@2550", "时钟倒计@2800"}));
}

// At 1000 three timers are due together. They tick as 倒计, 闪烁, 监视变量, not in the order their periods
// were set, and a tick due exactly when the span ends is still delivered.
TEST_F(VirtualTime, TiesGoByTheTimerTableAndTheEndOfTheSpanCounts) {
    model.时钟监视变量.setPeriod(1000);
    model.时钟闪烁.setPeriod(500);
    model.时钟倒计.setPeriod(1000);
    world.advance(1000);
    EXPECT_EQ(log, (std::vector<std::string>{"时钟闪烁@500", "时钟倒计@1000", "时钟闪烁@1000",
                                             "时钟监视变量@1000"}));
}

// blockFor, called from inside a handler, holds virtual time for 1000 ms. The late 闪烁 tick is then
// logged ahead of 倒计's own tick at 2000.
TEST_F(VirtualTime, ABlockedHandlerDelaysTicksWhichAreNotMadeUp) {
    model.时钟闪烁.setPeriod(250);
    model.时钟倒计.setPeriod(1000);
    bool blocked = false;
    model.时钟倒计.onTick = [this, &blocked] {
        log.push_back("时钟倒计@" + std::to_string(world.now()));
        // The flag limits the block to the first 倒计 tick, so the tick at 2000 returns at once.
        if (!blocked)
            world.blockFor(1000);
        blocked = true;
    };
    world.advance(2250);
    // The flash ticks due from 1000 to 2000 come once, late, at 2000; the
    // phase holds for the next ones.
    EXPECT_EQ(log, (std::vector<std::string>{"时钟闪烁@250", "时钟闪烁@500", "时钟闪烁@750",
                                             "时钟倒计@1000", "时钟闪烁@2000", "时钟倒计@2000",
                                             "时钟闪烁@2250"}));
}

// The wall clock reads 08:00 (8 * 3600000 ms) while virtual time is 0. From 23:59:59, which is
// 86399000 ms, a 2000 ms advance crosses midnight to 86401000, i.e. 1000 into the next day.
// setTimeOfDay keeps that day, so 0 reads as 86400000.
TEST_F(VirtualTime, WallClockMovesWithTimeAndCanBeSet) {
    EXPECT_EQ(world.localMillis(), 8 * 3600000);
    world.advance(1500);
    EXPECT_EQ(world.localMillis(), 8 * 3600000 + 1500);
    world.setTimeOfDay(23 * 3600000 + 59 * 60000 + 59000);
    world.advance(2000);
    EXPECT_EQ(world.localMillis() % 86400000, 1000);
    world.setTimeOfDay(0); // back to midnight of the new day
    EXPECT_EQ(world.localMillis(), 86400000);
}

// Queued replies are used in order, one per box. The typed "1a-2b" comes back as "1-2", so the
// input box filters what was typed under these arguments. The third box finds the queue empty: it
// answers None, records a problem naming its title and text, and still counts among the three
// boxes shown.
TEST_F(VirtualTime, BoxesTakeQueuedAnswersAndReportMissingOnes) {
    world.queueAnswer({HeadlessPlatform::Reply::Yes, 0, {}});
    world.queueAnswer({HeadlessPlatform::Reply::InputTyped, 0, "1a-2b"});
    EXPECT_EQ(world.messageBox("text", "title", BoxStyle::YesNoQuestion), BoxAnswer::Yes);
    EXPECT_EQ(world.inputBox("prompt", "title", "180", true), std::optional<std::string>("1-2"));
    EXPECT_EQ(world.messageBox("again", "title", BoxStyle::YesNoQuestion), BoxAnswer::None);
    EXPECT_EQ(world.takeProblems(), (std::vector<std::string>{"unexpected box: title / again"}));
    EXPECT_EQ(world.boxes().size(), 3u);
}

// The reply's 2500 ms delay passes in virtual time while the box is open, so the 1000 ms timer
// ticks at 1000 and 2000 before messageBox returns.
TEST_F(VirtualTime, AModalBoxKeepsTimersTicking) {
    model.时钟倒计.setPeriod(1000);
    world.queueAnswer({HeadlessPlatform::Reply::No, 2500, {}});
    world.messageBox("text", "title", BoxStyle::YesNoWarning);
    EXPECT_EQ(log, (std::vector<std::string>{"时钟倒计@1000", "时钟倒计@2000"}));
    EXPECT_EQ(world.now(), 2500);
}

// Waits as long as a scenario can write them once overflowed the clock.
TEST_F(VirtualTime, WaitsStopAtTheEndOfTime) {
    // Two advances by the largest int64 would overflow the clock; instead it stops at 2^62.
    constexpr auto forever = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t end = std::int64_t{1} << 62;
    world.advance(forever);
    world.advance(forever);
    EXPECT_EQ(world.now(), end);
    // A reply delayed by the largest int64 leaves the clock at that same end, and the wall clock
    // still adds its 08:00 offset on top.
    world.queueAnswer({HeadlessPlatform::Reply::Ok, forever, ""});
    EXPECT_EQ(world.messageBox("x", "t", BoxStyle::OkInformation), BoxAnswer::Ok);
    EXPECT_EQ(world.now(), end);
    EXPECT_EQ(world.localMillis(), end + 8 * 3600000);
}

TEST_F(VirtualTime, ASleepMovesTheWallClockAndTheTimersThenResumes) {
    int resumed = 0;
    model.窗口.onResumed = [&] {
        ++resumed;
        log.push_back("resumed@" + std::to_string(world.localMillis()));
    };
    model.时钟指定.setPeriod(1000);
    // The timer's period began at 0, so 600 ms of it remain when the sleep begins at 400.
    world.advance(400);
    const std::int64_t wall = world.localMillis();
    // The 10000 ms of sleep show in localMillis and raise onResumed once. The tick below is logged
    // as @1000, so now() does not count them.
    world.sleep(10000);
    EXPECT_EQ(world.localMillis(), wall + 10000);
    EXPECT_EQ(resumed, 1);
    // The tick due 600 ms after the sleep began comes 600 ms after the resume.
    world.advance(599);
    // The one entry so far is the resume.
    EXPECT_EQ(log.size(), 1u);
    world.advance(1);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "时钟指定@1000");
    // A wake-up inside the span ends the sleep there; one outside does not.
    ASSERT_TRUE(world.setWakeUp(world.localMillis() + 5000));
    world.sleep(60000);
    // The resume is logged at the wake-up's wall time, 5000 ms into the 60000 ms sleep.
    EXPECT_EQ(log.back(), "resumed@" + std::to_string(*world.wakeUp()));
    // One millisecond in the past.
    world.setWakeUp(world.localMillis() - 1);
    const std::int64_t before = world.localMillis();
    world.sleep(3000);
    EXPECT_EQ(world.localMillis(), before + 3000);
    // After refuseWakeUps, setting a wake-up reports failure.
    world.refuseWakeUps();
    EXPECT_FALSE(world.setWakeUp(before + 86400000));
    // Sleeping for ever stops at the end of time.
    world.sleep(std::numeric_limits<std::int64_t>::max());
    world.sleep(std::numeric_limits<std::int64_t>::max());
    // Here the cap applies to the wall clock itself: it reads exactly 2^62, with no 08:00 offset
    // added.
    EXPECT_EQ(world.localMillis(), std::int64_t{1} << 62);
}

// processPendingEvents runs the posted work but leaves a destroy request pending; settle is the
// call that carries the destruction out.
TEST_F(VirtualTime, ProcessingPendingEventsRunsTheQueueButLeavesTheDestruction) {
    int ran = 0;
    model.post([&] { ++ran; });
    model.requestDestroy();
    world.processPendingEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(model.destroyed());
    world.settle();
    EXPECT_TRUE(model.destroyed());
}

TEST(HeadlessRegistry, BehavesAsTheWindowsRegistry) {
    HeadlessRegistry reg;
    const auto hkcu = RegRoot::CurrentUser;
    // A value that was never written reads as nullopt.
    EXPECT_EQ(reg.readText(hkcu, "Software\\VMKT", "长鸣"), std::nullopt);
    EXPECT_FALSE(reg.keyExists(hkcu, "Software\\VMKT")); // reading creates nothing

    ASSERT_TRUE(reg.writeText(hkcu, "Software\\VMKT", "长鸣", "1"));
    EXPECT_TRUE(reg.keyExists(hkcu, "Software"));                 // parents come into being
    EXPECT_EQ(reg.readText(hkcu, "software\\vmkt", "长鸣"), "1"); // letter case does not count
    ASSERT_TRUE(reg.writeText(hkcu, "Software\\VMKT", "闹铃时长", ""));
    EXPECT_EQ(reg.readText(hkcu, "Software\\VMKT", "闹铃时长"), ""); // empty is not absent

    // putOther stores a value of a non-text type, and readText gives nullopt for it rather than
    // converting it.
    reg.putOther(hkcu, "Software\\VMKT", "默认功能");
    EXPECT_EQ(reg.readText(hkcu, "Software\\VMKT", "默认功能"), std::nullopt);
    ASSERT_TRUE(reg.writeText(hkcu, "Software\\VMKT", "默认功能", "2")); // replaces the other type
    EXPECT_EQ(reg.readText(hkcu, "Software\\VMKT", "默认功能"), "2");
    // Value names are listed in the order they were first created; rewriting 默认功能 as text kept its
    // place.
    EXPECT_EQ(reg.valueNames(hkcu, "Software\\VMKT"),
              (std::vector<std::string>{"长鸣", "闹铃时长", "默认功能"}));

    EXPECT_TRUE(reg.deleteValue(hkcu, "Software\\VMKT", "长鸣"));
    // Deleting a value that is already gone reports false.
    EXPECT_FALSE(reg.deleteValue(hkcu, "Software\\VMKT", "长鸣"));
    EXPECT_FALSE(reg.deleteKey(hkcu, "Software")); // it has a subkey
    EXPECT_TRUE(reg.deleteKey(hkcu, "Software\\VMKT"));
    EXPECT_FALSE(reg.keyExists(hkcu, "Software\\VMKT"));

    // deny makes writes under that root fail without creating the key.
    reg.deny(RegRoot::LocalMachine);
    EXPECT_FALSE(reg.writeText(RegRoot::LocalMachine, "Software\\X", "VMKT", "p"));
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "Software\\X"));
    EXPECT_TRUE(reg.writeText(hkcu, "Software\\X", "VMKT", "p")); // only that root is denied
}

} // namespace
} // namespace vmkt
