// Waking the machine and hearing that it resumed, on the real parts: the
// kernel's alarm timer (as root, with CAP_WAKE_ALARM), the same process with
// that capability dropped falling back to a stand-in KDE power daemon on a
// private session bus, and logind's PrepareForSleep signal from a stand-in on
// a private system bus.
#include "platform/linux/system_linux.h"
#include "platform/linux/wake_linux.h"
#include "tests/linux/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <linux/capability.h>
#include <memory>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef VMKT_TEST_SOURCE_DIR
#error "VMKT_TEST_SOURCE_DIR must name this directory"
#endif

namespace vmkt {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";

// Waits for the condition while Qt's events (D-Bus messages among them) are
// handled.
bool waitWithEvents(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = 10s) {
    return test::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        timeout);
}

// Takes CAP_WAKE_ALARM out of (or back into) the effective set of this
// process, as for a user whose session does not grant it.
bool setWakeAlarmCapability(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1u << (CAP_WAKE_ALARM - 32);
    if (on)
        data[1].effective |= bit & data[1].permitted;
    else
        data[1].effective &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

bool hasWakeAlarmCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return syscall(SYS_capget, &header, data) == 0 &&
           (data[1].effective & (1u << (CAP_WAKE_ALARM - 32))) != 0;
}

// The local-clock reading (QtClock's scale) of an instant.
std::int64_t localReading(std::int64_t utcMillis) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(utcMillis);
    return utcMillis + std::int64_t{t.offsetFromUtc()} * 1000;
}

// One private bus daemon (the test world's); its address is set into the
// environment variable before the D-Bus library first reads it.
class Bus {
public:
    Bus(const char* variable) { setenv(variable, bus_.address().c_str(), 1); }
    bool running() const { return bus_.started(); }
    const std::string& address() const { return bus_.address(); }
    // Why it is not running, in the daemon's own words.
    const std::string& error() const { return bus_.error(); }

private:
    test::PrivateBus bus_;
};

Bus* sessionBus = nullptr;
Bus* systemBus = nullptr;

// A stand-in service started from a script of this folder, ready once it
// has written its ready file.
class StandIn {
public:
    StandIn(const char* script, const Bus& bus) {
        process_ = std::make_unique<test::Process>(
            std::vector<std::string>{kPython, std::string(VMKT_TEST_SOURCE_DIR "/") + script,
                                     bus.address(), record(), dir_ / "ready"},
            dir_ / "log");
        ready_ = test::waitUntil([&] { return std::filesystem::exists(dir_ / "ready"); }, 10s);
    }
    bool ready() const { return ready_; }
    std::string record() const { return dir_ / "calls.txt"; }
    std::string log() const { return test::readFile(dir_ / "log"); }
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(test::readFile(record()));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    void signal(int sig) const { process_->signal(sig); }

private:
    test::TempDir dir_;
    std::unique_ptr<test::Process> process_;
    bool ready_ = false;
};

TEST(LinuxWakeUp, TheAlarmTimerIsArmedForTheInstantAndCleared) {
    ASSERT_TRUE(hasWakeAlarmCapability())
        << "these tests run as root (CAP_WAKE_ALARM), as CI runs them";
    const std::int64_t utc = QDateTime::currentMSecsSinceEpoch() + 3 * 3600000;
    LinuxWaker waker;
    ASSERT_TRUE(waker.set(localReading(utc)));
    EXPECT_EQ(waker.path(), LinuxWaker::Path::AlarmTimer);
    const auto due = waker.alarmTimerDue();
    ASSERT_TRUE(due.has_value());
    const std::int64_t dueMs = std::int64_t{due->tv_sec} * 1000 + due->tv_nsec / 1000000;
    // Read back as now plus the time left: within a few milliseconds.
    EXPECT_NEAR(static_cast<double>(dueMs), static_cast<double>(utc), 50.0);
    // Moved, then cleared.
    ASSERT_TRUE(waker.set(localReading(utc + 60000)));
    const auto moved = waker.alarmTimerDue();
    ASSERT_TRUE(moved.has_value());
    EXPECT_NEAR(static_cast<double>(moved->tv_sec - due->tv_sec), 60.0, 1.0);
    waker.clear();
    EXPECT_FALSE(waker.alarmTimerDue().has_value());
    EXPECT_EQ(waker.path(), LinuxWaker::Path::None);
}

// A wake-up is asked for by the wall-clock time of its own day: across a
// change of summer time the offset of that day counts, not today's.
TEST(LinuxWakeUp, LocalTimesBecomeInstantsByTheirOwnDaysOffset) {
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    const struct {
        const char* zone;
        const char* local; // ISO date and time, read as UTC to get the reading
        const char* utc;
    } cases[] = {
        {"Asia/Shanghai", "2026-12-13T07:05:00", "2026-12-12T23:05:00"},
        {"Europe/Berlin", "2026-01-15T07:05:00", "2026-01-15T06:05:00"},
        {"Europe/Berlin", "2026-07-15T07:05:00", "2026-07-15T05:05:00"},
        {"America/New_York", "2026-11-01T07:05:00", "2026-11-01T12:05:00"},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        const auto reading = QDateTime::fromString(QString::fromLatin1(c.local), Qt::ISODate);
        QDateTime asUtc = reading;
        asUtc.setTimeSpec(Qt::UTC);
        auto want = QDateTime::fromString(QString::fromLatin1(c.utc), Qt::ISODate);
        want.setTimeSpec(Qt::UTC);
        EXPECT_EQ(utcForLocalMillis(asUtc.toMSecsSinceEpoch()), want.toMSecsSinceEpoch())
            << c.zone << " " << c.local;
    }
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Without the capability the alarm timer is refused; KDE's power daemon
// takes the wake-up, is told to clear it, and calls back when it wakes the
// machine, which the program hears as a resume.
TEST(LinuxWakeUp, WithoutTheCapabilityKdesPowerDaemonTakesIt) {
    ASSERT_TRUE(sessionBus->running()) << sessionBus->error();
    StandIn kde("fake_kde_power.py", *sessionBus);
    ASSERT_TRUE(kde.ready()) << kde.log();
    ASSERT_TRUE(setWakeAlarmCapability(false));
    const std::int64_t utc = (QDateTime::currentMSecsSinceEpoch() / 1000 + 7200) * 1000;
    LinuxWaker waker;
    int resumed = 0;
    waker.onResumed = [&] {
        ++resumed;
    };
    const bool set = waker.set(localReading(utc));
    ASSERT_TRUE(setWakeAlarmCapability(true));
    ASSERT_TRUE(set);
    EXPECT_EQ(waker.path(), LinuxWaker::Path::KdePowerDaemon);
    EXPECT_FALSE(waker.alarmTimerDue().has_value());
    ASSERT_TRUE(waitWithEvents([&] { return resumed == 1; })) << kde.log();
    waker.clear();
    ASSERT_TRUE(waitWithEvents([&] { return kde.calls().size() >= 2; })) << kde.log();
    const auto calls = kde.calls();
    ASSERT_EQ(calls.size(), 2u) << kde.log();
    const std::string expected =
        " " + std::string(LinuxWaker::kCallbackPath) + " " + std::to_string(utc / 1000);
    EXPECT_TRUE(calls[0].starts_with("scheduleWakeup :")) << calls[0];
    EXPECT_TRUE(calls[0].ends_with(expected)) << calls[0];
    EXPECT_EQ(calls[1], "clearWakeup 7");
}

TEST(LinuxWakeUp, WithNeitherPathTheWakeUpIsRefused) {
    ASSERT_TRUE(setWakeAlarmCapability(false));
    LinuxWaker waker;
    const bool set = waker.set(localReading(QDateTime::currentMSecsSinceEpoch() + 3600000));
    ASSERT_TRUE(setWakeAlarmCapability(true));
    EXPECT_FALSE(set);
    EXPECT_EQ(waker.path(), LinuxWaker::Path::None);
    // The refusal of the alarm timer holds for the run; the system's
    // answer is the same for the LinuxSystem service.
    ASSERT_TRUE(setWakeAlarmCapability(false));
    LinuxSystem system;
    const bool systemSet = system.setWakeUp(QDateTime::currentMSecsSinceEpoch());
    ASSERT_TRUE(setWakeAlarmCapability(true));
    EXPECT_FALSE(systemSet);
}

TEST(LinuxWakeUp, LogindsPrepareForSleepFalseIsAResume) {
    ASSERT_TRUE(systemBus->running()) << systemBus->error();
    StandIn logind("fake_logind.py", *systemBus);
    ASSERT_TRUE(logind.ready()) << logind.log();
    LinuxWaker waker;
    int resumed = 0;
    waker.onResumed = [&] {
        ++resumed;
    };
    waker.watchResume();
    ASSERT_TRUE(waitWithEvents([&] { return waker.resumeWatched(); }));
    logind.signal(SIGUSR1);
    ASSERT_TRUE(waitWithEvents([&] { return resumed >= 1; })) << logind.log();
    // The sleep announced before it is not a resume: one signal pair, one
    // resume.
    logind.signal(SIGUSR1);
    ASSERT_TRUE(waitWithEvents([&] { return resumed >= 2; })) << logind.log();
    EXPECT_EQ(resumed, 2);
}

} // namespace
} // namespace vmkt

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Both buses before the D-Bus library reads their addresses.
    vmkt::Bus session("DBUS_SESSION_BUS_ADDRESS");
    vmkt::Bus system("DBUS_SYSTEM_BUS_ADDRESS");
    vmkt::sessionBus = &session;
    vmkt::systemBus = &system;
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
