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

// A grid on the wall clock starts due just after the wall clock's next second,
// whatever the phase it was started at.
TEST(TimerGridOnWallClock, TheFirstWaitReachesTheNextSecond) {
    constexpr std::int64_t lag = TimerGrid::kWallLagMs;
    struct Case {
        std::int64_t wallMs;
        std::int64_t firstWaitMs;
    };
    const Case cases[] = {
        {36'000'600, 400 + lag},  // mid-second
        {36'000'999, 1 + lag},    // just before the second: a short first wait
        {36'000'000, 1000 + lag}, // on the second: the next one
        {36'000'002, 998 + lag},  // after the second, within the lag: still the next one
        {-400, 400 + lag},        // a clock before its epoch counts the same way
    };
    for (const Case& c : cases) {
        TimerGrid us(1000);
        us.startOnWallClock(1'000'000, 5'000'000, c.wallMs);
        EXPECT_TRUE(us.running()) << c.wallMs;
        EXPECT_EQ(us.wait(5'000'000), c.firstWaitMs * 1000) << c.wallMs;
    }
    TimerGrid stopped(1000);
    stopped.startOnWallClock(0, 0, 36'000'600);
    EXPECT_FALSE(stopped.running());
    EXPECT_FALSE(stopped.fire(2'000'000, 36'002'600));
}

// Each tick measures the way to the next second on the wall clock: ticks stay
// just after the wall clock's seconds when the two clocks drift apart, when
// the clock is set and when the machine slept (the monotonic clock stood still
// while the wall clock moved on); a late wake-up ticks once and is not made up.
TEST(TimerGridOnWallClock, TicksStayOnTheWallClocksSeconds) {
    constexpr std::int64_t lag = TimerGrid::kWallLagMs;
    struct Wake {
        const char* what;
        std::int64_t atMs;   // monotonic
        std::int64_t wallMs; // the wall clock's reading then
        bool ticks;
        std::int64_t nextDueMs;
    };
    // Started at monotonic 0, the wall clock reading 10:00:00.600.
    constexpr std::int64_t s = 36'000'000;
    const Wake wakes[] = {
        {"first tick", 400 + lag, s + 1000 + lag, true, 1400 + lag},
        {"on time", 1400 + lag, s + 2000 + lag, true, 2400 + lag},
        // The wall clock runs 3 ms behind the monotonic one by now.
        {"drift", 2400 + lag, s + 3000 + lag - 3, true, 3400 + lag + 3},
        {"early within the slack", 3401 + lag, s + 4000 + lag - 2, true, 4403 + lag},
        {"too early", 4403 + lag - 3, s + 5000 + lag - 3, false, 4403 + lag},
        // Set back 300 ms: the tick comes before the second; the next one is
        // on the second again.
        {"clock set back", 4403 + lag, s + 5000 + lag - 300, true, 4703 + lag},
        {"after the step back", 4703 + lag, s + 5000 + lag, true, 5703 + lag},
        // Set forward 300 ms.
        {"clock set forward", 5703 + lag, s + 6000 + lag + 300, true, 6403 + lag},
        // The machine slept 1.5 s: the wall clock moved on, the monotonic one
        // did not.
        {"resumed", 6403 + lag, s + 7000 + lag + 1500, true, 6903 + lag},
        {"after the resume", 6903 + lag, s + 9000 + lag, true, 7903 + lag},
        // Blocked for 2.7 s: one tick, the next one on the next second.
        {"late", 7903 + lag + 2700, s + 11'700 + lag, true, 8203 + lag + 2700},
    };
    TimerGrid g;
    g.startOnWallClock(1000, 0, s + 600);
    ASSERT_EQ(g.due(), 400 + lag);
    for (const Wake& w : wakes) {
        EXPECT_EQ(g.fire(w.atMs, w.wallMs), w.ticks) << w.what;
        EXPECT_EQ(g.due(), w.nextDueMs) << w.what;
    }
    // Started again without the wall clock: the plain grid, counted from now.
    g.start(1000, 20'000);
    EXPECT_FALSE(g.followsWallClock());
    EXPECT_TRUE(g.fire(21'000, s + 99'999));
    EXPECT_EQ(g.due(), 22'000);
}

} // namespace
} // namespace vmkt
