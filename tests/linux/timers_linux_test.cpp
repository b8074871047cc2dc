// The Linux timers in Qt's event loop: timerfds re-armed on the grid, the
// clock-time and hourly timers on the wall clock's seconds, and a timer the
// system refuses to arm that goes on as a QTimer.
#include "platform/linux/timers_linux.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/timerfd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace {
int refuseArming = 0; // how many of the next timerfd_settime calls fail
int armings = 0;
} // namespace

// Stands in for the C library's timerfd_settime: fails when told to and
// otherwise passes the call on.
extern "C" int timerfd_settime(int fd, int flags, const itimerspec* value,
                               itimerspec* old) noexcept {
    using Real = int (*)(int, int, const itimerspec*, itimerspec*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "timerfd_settime"));
    ++armings;
    if (refuseArming > 0) {
        --refuseArming;
        errno = ENOMEM;
        return -1;
    }
    return real(fd, flags, value, old);
}

namespace vmkt {
namespace {

using Steady = std::chrono::steady_clock;

bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 10000);
}

TEST(QtTimers, TickOnTheirOwnTimerAndStop) {
    QtTimers timers;
    std::vector<TimerId> ticks;
    timers.onTick = [&](TimerId id) {
        ticks.push_back(id);
    };
    timers.setPeriod(TimerId::闪烁, 20);
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 3; }));
    for (TimerId t : ticks)
        EXPECT_EQ(t, TimerId::闪烁);
    EXPECT_FALSE(timers.onFallback(TimerId::闪烁));

    // Stopped: a later timer ticks and the stopped one has not ticked since.
    timers.setPeriod(TimerId::闪烁, 0);
    EXPECT_FALSE(timers.running(TimerId::闪烁));
    ticks.clear();
    timers.setPeriod(TimerId::监视变量, 100);
    ASSERT_TRUE(waitFor([&] { return !ticks.empty(); }));
    EXPECT_EQ(ticks, std::vector<TimerId>{TimerId::监视变量});

    // A tick that stops its own timer is not re-armed behind its back: the
    // next tick of another, slower timer finds it still stopped.
    ticks.clear();
    timers.setPeriod(TimerId::监视变量, 0);
    timers.onTick = [&](TimerId id) {
        ticks.push_back(id);
        if (id == TimerId::倒计)
            timers.setPeriod(id, 0);
    };
    timers.setPeriod(TimerId::倒计, 10);
    timers.setPeriod(TimerId::监视变量, 120);
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 2; }));
    EXPECT_EQ(ticks, (std::vector<TimerId>{TimerId::倒计, TimerId::监视变量}));
}

// The clock-time and hourly timers tick just after the wall clock's second
// begins, whatever the phase they were started at: started in the middle of a
// second, the first tick reaches the next second, and each tick arms the next
// one for TimerGrid::kWallLagMs after the wall clock's next second. Held
// against the instants the timer is armed for, which a busy machine does not
// move, rather than against when the test got round to the tick.
TEST(QtTimers, TheWallClockTimersTickJustAfterTheSecond) {
    QtTimers timers;
    QtClock wall;
    const auto into = [](std::int64_t ms) {
        return (ms % 1000 + 1000) % 1000;
    };
    const auto monotonicMicros = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return std::int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
    };
    for (const TimerId id : {TimerId::指定, TimerId::整点}) {
        // The wall clock's reading at each instant the timer is armed for:
        // the one armed at the start, then the one each tick arms.
        std::vector<std::int64_t> armedFor;
        std::int64_t firstTick = 0;
        int ticks = 0;
        const auto armed = [&] {
            const std::int64_t now = monotonicMicros();
            armedFor.push_back(wall.localMillis() + (timers.dueMicros(id) - now) / 1000);
        };
        timers.onTick = [&](TimerId t) {
            if (t != id)
                return;
            if (++ticks == 1)
                firstTick = wall.localMillis();
            armed();
        };
        // Half a second in: a grid counted from the start would be due there.
        ASSERT_TRUE(waitFor([&] {
            const std::int64_t ms = into(wall.localMillis());
            return ms >= 450 && ms < 600;
        }));
        const std::int64_t started = wall.localMillis();
        timers.setPeriod(id, 1000);
        armed();
        ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));
        timers.setPeriod(id, 0);
        for (std::size_t k = 0; k < armedFor.size(); ++k) {
            // Off the second's start + the lag by the clocks' resolution at
            // most, either side.
            const std::int64_t off = into(armedFor[k] - TimerGrid::kWallLagMs + 500) - 500;
            EXPECT_LE(std::abs(off), 2) << "instant " << k << " at " << into(armedFor[k]);
        }
        EXPECT_EQ(firstTick / 1000, started / 1000 + 1);
    }
}

TEST(QtTimers, ARearmedOrStoppedTimerForgetsTheInstantItMissed) {
    QtTimers timers;
    std::vector<std::pair<TimerId, Steady::time_point>> ticks;
    timers.onTick = [&](TimerId id) {
        ticks.emplace_back(id, Steady::now());
    };
    const auto ticked = [&](TimerId id) {
        return std::find_if(ticks.begin(), ticks.end(),
                            [&](const auto& t) { return t.first == id; });
    };
    // Due while the program is busy elsewhere, then set anew before the event
    // loop comes round: the old instant no longer counts, the new one does.
    timers.setPeriod(TimerId::倒计, 5);
    QThread::msleep(30);
    const Steady::time_point rearmed = Steady::now();
    timers.setPeriod(TimerId::倒计, 300);
    // Stopped after falling due: no tick at all.
    timers.setPeriod(TimerId::闪烁, 5);
    QThread::msleep(30);
    timers.setPeriod(TimerId::闪烁, 0);
    ASSERT_TRUE(waitFor([&] { return ticked(TimerId::倒计) != ticks.end(); }));
    // Never before its new instant, however late a busy machine brings it:
    // a missed instant that still counted would tick at once. (A wake-up up to
    // TimerGrid::kEarlyMs early is that instant's tick.)
    EXPECT_GE(ticked(TimerId::倒计)->second - rearmed,
              std::chrono::milliseconds(300 - TimerGrid::kEarlyMs));
    EXPECT_EQ(ticked(TimerId::闪烁), ticks.end());
    timers.setPeriod(TimerId::倒计, 0);
}

TEST(QtTimers, ATimerTheSystemWillNotArmGoesOnAsAQtTimer) {
    QtTimers timers;
    std::vector<TimerId> ticks;
    timers.onTick = [&](TimerId id) {
        ticks.push_back(id);
    };
    armings = 0;
    refuseArming = 1;
    timers.setPeriod(TimerId::倒计, 30);
    EXPECT_EQ(armings, 1);
    EXPECT_TRUE(timers.onFallback(TimerId::倒计));
    EXPECT_FALSE(timers.onFallback(TimerId::指定));
    ASSERT_TRUE(waitFor([&] { return ticks.size() >= 3; }));
    EXPECT_EQ(ticks, std::vector<TimerId>(ticks.size(), TimerId::倒计));

    // It stops like any other.
    timers.setPeriod(TimerId::倒计, 0);
    ticks.clear();
    timers.setPeriod(TimerId::指定, 100);
    ASSERT_TRUE(waitFor([&] { return !ticks.empty(); }));
    EXPECT_EQ(ticks, std::vector<TimerId>{TimerId::指定});
}

} // namespace
} // namespace vmkt

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
