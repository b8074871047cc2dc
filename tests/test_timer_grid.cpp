// The timer grid every platform's timers follow: late wake-ups keep the
// phase and skip what they missed, a wake-up a little early is the tick, an
// earlier one is not.
#include "app/timer_grid.h"

#include <gtest/gtest.h>

namespace vmkt {
namespace {

TEST(TimerGrid, LateWakeUpsKeepTheGrid) {
    TimerGrid g;
    g.start(1000, 0);
    // Each wake-up comes one system tick late; the next wait is shortened by
    // as much, so the instants stay at whole seconds.
    for (int k = 1; k <= 50; ++k) {
        const std::int64_t woke = k * 1000 + 15;
        ASSERT_TRUE(g.fire(woke)) << k;
        EXPECT_EQ(g.due(), (k + 1) * 1000) << k;
        EXPECT_EQ(g.wait(woke), 985) << k;
    }
}

TEST(TimerGrid, WakeUpsAroundTheirInstant) {
    struct Case {
        std::int64_t woke;
        bool ticks;
        std::int64_t nextDue;
    };
    // Period 250 started at 0: first instant 250.
    const Case cases[] = {
        {240, false, 250},  // early: no tick, the same instant is waited for
        {247, false, 250},  // just outside the slack
        {248, true, 500},   // within the slack: the tick for 250
        {500, true, 750},   // on time
        {1900, true, 2000}, // blocked past 750 .. 1750: one tick, the missed ones skipped
        {2000, true, 2250},
        {2250 + 249, true, 2500}, // late by almost a period: one tick, nothing skipped
    };
    TimerGrid g;
    g.start(250, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(g.fire(c.woke), c.ticks) << c.woke;
        EXPECT_EQ(g.due(), c.nextDue) << c.woke;
    }
    g.stop();
    EXPECT_FALSE(g.running());
    EXPECT_FALSE(g.fire(5000)); // a stopped timer never ticks
    g.start(0, 6000);
    EXPECT_FALSE(g.fire(7000)); // nor does one started with no period
}

TEST(TimerGrid, TheSlackIsMillisecondsInAnyUnit) {
    // In microseconds: 2 ms early is the tick, 2.001 ms early is not.
    TimerGrid us(1000);
    us.start(1'000'000, 0);
    EXPECT_FALSE(us.fire(1'000'000 - 2'001));
    EXPECT_EQ(us.due(), 1'000'000);
    EXPECT_TRUE(us.fire(1'000'000 - 2'000));
    EXPECT_EQ(us.due(), 2'000'000);
}

TEST(TimerGrid, WaitIsTheTimeLeftAndNeverBelowTheFloor) {
    TimerGrid g;
    g.start(1000, 0);
    EXPECT_EQ(g.wait(400), 600);
    EXPECT_EQ(g.wait(999, 1), 1);
    EXPECT_EQ(g.wait(1200, 1), 1); // already due: wake at once
    EXPECT_EQ(g.wait(1200), 0);
}

} // namespace
} // namespace vmkt
