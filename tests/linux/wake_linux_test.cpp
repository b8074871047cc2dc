// Waking the machine and hearing that it resumed, on the real parts: the
// kernel's alarm timer (as root, with CAP_WAKE_ALARM), the helper vmkt-wake
// with its file capability run as an unprivileged user, the same process with
// the capability dropped falling back to a stand-in KDE power daemon or a
// stand-in systemd user manager on a private session bus, and logind (its
// PrepareForSleep signal and its inhibitor locks) from a stand-in on a private
// system bus. The order of the paths is checked on stand-in providers.
#include "app/program.h"
#include "platform/headless/platform_headless.h"
#include "platform/linux/system_linux.h"
#include "platform/linux/wake_helper_linux.h"
#include "platform/linux/wake_linux.h"
#include "platform/linux/wake_systemd_linux.h"
#include "tests/linux/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <linux/capability.h>
#include <memory>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef VMKT_TEST_SOURCE_DIR
#error "VMKT_TEST_SOURCE_DIR must name this directory"
#endif

namespace {
int failArming = 0; // the error the next timerfd_settime calls fail with, or 0
} // namespace

// Stands in for the C library's timerfd_settime: fails when told to and
// otherwise passes the call on.
extern "C" int timerfd_settime(int fd, int flags, const itimerspec* value,
                               itimerspec* old) noexcept {
    using Real = int (*)(int, int, const itimerspec*, itimerspec*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "timerfd_settime"));
    if (failArming != 0) {
        errno = failArming;
        return -1;
    }
    return real(fd, flags, value, old);
}

namespace {
// The descriptors that the test's own thread closes while `closesRecorded`.
std::atomic<bool> closesRecorded{false};
std::vector<int> closedFds;
const pid_t testThread = static_cast<pid_t>(syscall(SYS_gettid));
} // namespace

// Stands in for the C library's close: records the descriptors the test's
// thread closes while asked, and passes the call on.
extern "C" int close(int fd) {
    using Real = int (*)(int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "close"));
    if (closesRecorded && static_cast<pid_t>(syscall(SYS_gettid)) == testThread)
        closedFds.push_back(fd);
    return real(fd);
}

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
    StandIn(const char* script, const Bus& bus, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv{kPython, std::string(VMKT_TEST_SOURCE_DIR "/") + script,
                                      bus.address(), record(), dir_ / "ready"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        process_ = std::make_unique<test::Process>(argv, dir_ / "log");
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
    bool called(const std::string& line) const {
        for (const auto& l : calls())
            if (l == line)
                return true;
        return false;
    }

private:
    test::TempDir dir_;
    std::unique_ptr<test::Process> process_;
    bool ready_ = false;
};

// ---- stand-in providers: the order of the paths ----------------------------

// A path that takes or refuses wake-ups as told, and says whether it holds
// one.
class FakeProvider : public WakeProvider {
public:
    explicit FakeProvider(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    bool set(std::int64_t utcMillis) override {
        ++asked;
        if (refuses)
            return false;
        holds = utcMillis;
        return true;
    }
    void clear() override { holds.reset(); }
    WakeCheck check() override { return {!refuses, refuses ? "refused" : "can wake"}; }

    bool refuses = false;
    int asked = 0;
    std::optional<std::int64_t> holds;

private:
    std::string name_;
};

struct Fakes {
    std::vector<FakeProvider*> fakes;
    std::unique_ptr<LinuxWaker> waker;
    explicit Fakes(int count) {
        std::vector<std::unique_ptr<WakeProvider>> providers;
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<FakeProvider>(std::string(1, static_cast<char>('A' + i)));
            fakes.push_back(p.get());
            providers.push_back(std::move(p));
        }
        waker = std::make_unique<LinuxWaker>(std::move(providers));
    }
    // Which paths hold a wake-up now, as letters ("B"), "-" for none.
    std::string holding() const {
        std::string s;
        for (const auto* f : fakes)
            if (f->holds)
                s += f->name();
        return s.empty() ? "-" : s;
    }
};

// Each step sets the wake-up with the paths that refuse at that moment; the
// first that takes it holds it, every other path holds nothing, and a path
// after the one that takes it is not asked at all.
TEST(LinuxWakeUp, ThePathsAreTriedInOrderAndOnlyTheOneThatTakesItHoldsIt) {
    const struct {
        const char* what;
        std::vector<const char*> refusing; // per step, the letters of refusing paths
        std::vector<const char*> holding;  // per step, the path that holds
        std::vector<bool> taken;
    } cases[] = {
        {"the first takes it", {""}, {"A"}, {true}},
        {"the first refuses, the second takes it", {"A"}, {"B"}, {true}},
        {"all but the last refuse", {"ABC"}, {"D"}, {true}},
        {"all refuse", {"ABCD"}, {"-"}, {false}},
        {"the holder refuses a move: the next takes it and the old is cleared",
         {"", "A"},
         {"A", "B"},
         {true, true}},
        {"an earlier path takes it again: the later one is cleared",
         {"AB", "A"},
         {"C", "B"},
         {true, true}},
        {"all refuse a move: nothing is left", {"", "ABCD"}, {"A", "-"}, {true, false}},
    };
    const std::int64_t at = localReading(QDateTime::currentMSecsSinceEpoch() + 3600000);
    for (const auto& c : cases) {
        Fakes f(4);
        for (std::size_t step = 0; step < c.refusing.size(); ++step) {
            const std::string refusing = c.refusing[step];
            for (auto* fake : f.fakes)
                fake->refuses = refusing.find(fake->name()) != std::string::npos;
            for (auto* fake : f.fakes)
                fake->asked = 0;
            EXPECT_EQ(f.waker->set(at + static_cast<std::int64_t>(step) * 60000), c.taken[step])
                << c.what << ", step " << step;
            EXPECT_EQ(f.holding(), c.holding[step]) << c.what << ", step " << step;
            const auto* holder = f.waker->holder();
            EXPECT_EQ(holder ? holder->name() : "-", c.holding[step]) << c.what;
            // Paths after the one that took it were not asked.
            const std::size_t took = f.holding() == "-" ? 4 : f.holding()[0] - 'A';
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_EQ(f.fakes[i]->asked, i <= took ? 1 : 0)
                    << c.what << ", step " << step << ", path " << f.fakes[i]->name();
        }
        f.waker->clear();
        EXPECT_EQ(f.holding(), "-") << c.what;
    }
}

// The system's paths, in the order the clock tries them: the first that
// can wake the machine holds the wake-up, so the order decides which.
TEST(LinuxWakeUp, TheSystemsPathsAreTriedInTheirOrder) {
    std::vector<std::string> names;
    for (const auto& provider : defaultWakeProviders("/nonexistent/vmkt-wake"))
        names.push_back(provider->name());
    EXPECT_EQ(names, (std::vector<std::string>{"kernel alarm timer", "systemd user timer",
                                               "vmkt-wake helper", "KDE power daemon"}));
}

// ---- the process's own alarm timer ---------------------------------------------

// An alarm timer and a stand-in path after it.
struct AlarmThenFake {
    AlarmTimerProvider* alarm;
    FakeProvider* fake;
    std::unique_ptr<LinuxWaker> waker;
    AlarmThenFake() {
        std::vector<std::unique_ptr<WakeProvider>> providers;
        auto a = std::make_unique<AlarmTimerProvider>();
        auto f = std::make_unique<FakeProvider>("fake");
        alarm = a.get();
        fake = f.get();
        providers.push_back(std::move(a));
        providers.push_back(std::move(f));
        waker = std::make_unique<LinuxWaker>(std::move(providers));
    }
};

std::int64_t millisOf(const timespec& t) {
    return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

TEST(LinuxWakeUp, TheAlarmTimerIsArmedForTheInstantAndCleared) {
    ASSERT_TRUE(hasWakeAlarmCapability())
        << "these tests run as root (CAP_WAKE_ALARM), as CI runs them";
    const std::int64_t utc = QDateTime::currentMSecsSinceEpoch() + 3 * 3600000;
    AlarmThenFake w;
    ASSERT_TRUE(w.waker->set(localReading(utc)));
    EXPECT_EQ(w.waker->holder(), w.alarm);
    const auto due = w.alarm->due();
    ASSERT_TRUE(due.has_value());
    // Read back as now plus the time left: within a few milliseconds.
    EXPECT_NEAR(static_cast<double>(millisOf(*due)), static_cast<double>(utc), 50.0);
    // Moved, then cleared.
    ASSERT_TRUE(w.waker->set(localReading(utc + 60000)));
    const auto moved = w.alarm->due();
    ASSERT_TRUE(moved.has_value());
    EXPECT_NEAR(static_cast<double>(moved->tv_sec - due->tv_sec), 60.0, 1.0);
    EXPECT_FALSE(w.fake->holds);
    w.waker->clear();
    EXPECT_FALSE(w.alarm->due().has_value());
    EXPECT_EQ(w.waker->holder(), nullptr);
}

// An alarm timer that the kernel refuses to move for another reason than the
// capability (EINVAL, ENOMEM) must not stay armed for the old instant while
// the next path takes the new one: the machine would wake twice, once for
// nothing. Such a refusal is not final: the next wake-up tries it again.
TEST(LinuxWakeUp, AnAlarmTimerThatCannotBeMovedIsNotLeftArmed) {
    ASSERT_TRUE(hasWakeAlarmCapability());
    const std::int64_t utc = QDateTime::currentMSecsSinceEpoch() + 3 * 3600000;
    AlarmThenFake w;
    ASSERT_TRUE(w.waker->set(localReading(utc)));
    ASSERT_TRUE(w.alarm->due().has_value());
    for (const int error : {EINVAL, ENOMEM}) {
        failArming = error;
        const bool set = w.waker->set(localReading(utc + 60000));
        failArming = 0;
        ASSERT_TRUE(set);
        EXPECT_EQ(w.waker->holder(), w.fake) << error;
        EXPECT_FALSE(w.alarm->due().has_value()) << "the old alarm timer is still armed";
        ASSERT_TRUE(w.waker->set(localReading(utc + 120000)));
        EXPECT_EQ(w.waker->holder(), w.alarm) << error;
        EXPECT_FALSE(w.fake->holds) << error;
    }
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
        asUtc.setTimeZone(QTimeZone::utc());
        auto want = QDateTime::fromString(QString::fromLatin1(c.utc), Qt::ISODate);
        want.setTimeZone(QTimeZone::utc());
        EXPECT_EQ(utcForLocalMillis(asUtc.toMSecsSinceEpoch()), want.toMSecsSinceEpoch())
            << c.zone << " " << c.local;
        // The systemd timer is told the same instant, in UTC.
        EXPECT_EQ(SystemdTimerProvider::calendarSpec(want.toMSecsSinceEpoch()).toStdString(),
                  std::string(c.utc).replace(10, 1, " ") + " UTC")
            << c.zone;
    }
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// ---- KDE's power daemon ------------------------------------------------------------

// Without the capability the alarm timer is refused; KDE's power daemon
// takes the wake-up, is told to clear it, and calls back when it wakes the
// machine, which the program hears as a resume.
TEST(LinuxWakeUp, WithoutTheCapabilityKdesPowerDaemonTakesIt) {
    ASSERT_TRUE(sessionBus->running()) << sessionBus->error();
    StandIn kde("fake_kde_power.py", *sessionBus);
    ASSERT_TRUE(kde.ready()) << kde.log();
    ASSERT_TRUE(setWakeAlarmCapability(false));
    const std::int64_t utc = (QDateTime::currentMSecsSinceEpoch() / 1000 + 7200) * 1000;
    std::vector<std::unique_ptr<WakeProvider>> providers;
    providers.push_back(std::make_unique<AlarmTimerProvider>());
    providers.push_back(std::make_unique<KdePowerProvider>());
    auto* kdePath = providers.back().get();
    LinuxWaker waker(std::move(providers));
    int resumed = 0;
    waker.onResumed = [&] {
        ++resumed;
    };
    const bool set = waker.set(localReading(utc));
    ASSERT_TRUE(setWakeAlarmCapability(true));
    ASSERT_TRUE(set);
    EXPECT_EQ(waker.holder(), kdePath);
    ASSERT_TRUE(waitWithEvents([&] { return resumed == 1; })) << kde.log();
    waker.clear();
    ASSERT_TRUE(waitWithEvents([&] { return kde.calls().size() >= 2; })) << kde.log();
    const auto calls = kde.calls();
    ASSERT_EQ(calls.size(), 2u) << kde.log();
    const std::string expected =
        " " + std::string(KdePowerProvider::kCallbackPath) + " " + std::to_string(utc / 1000);
    EXPECT_TRUE(calls[0].starts_with("scheduleWakeup :")) << calls[0];
    EXPECT_TRUE(calls[0].ends_with(expected)) << calls[0];
    EXPECT_EQ(calls[1], "clearWakeup 7");
}

TEST(LinuxWakeUp, WithNoPathTheWakeUpIsRefused) {
    ASSERT_TRUE(setWakeAlarmCapability(false));
    // The system's own paths, with a helper that is not there: on the test
    // buses no systemd manager and no KDE daemon runs.
    LinuxSystem system(defaultWakeProviders("/nonexistent/vmkt-wake"));
    const bool set = system.setWakeUp(localReading(QDateTime::currentMSecsSinceEpoch() + 3600000));
    ASSERT_TRUE(setWakeAlarmCapability(true));
    EXPECT_FALSE(set);
    EXPECT_EQ(system.waker().holder(), nullptr);
}

// ---- the user's systemd manager ------------------------------------------------------

// The stand-in manager's record of the start of a timer (of the units named
// `base`), for the instant, and of the clock's service it is bound to.
std::string transientStart(const QString& base, std::int64_t utcMillis) {
    const std::string name = base.toStdString();
    return "start " + name +
           ".timer replace "
           "Description=Vemko闹钟: wake the machine for the alarm; "
           "TimersCalendar=[(OnCalendar, " +
           SystemdTimerProvider::calendarSpec(utcMillis).toStdString() +
           ")]; WakeSystem=true; AccuracyUSec=1000000; RemainAfterElapse=false; "
           "BindsTo=[" +
           name + "-clock.service]; After=[" + name +
           "-clock.service] "
           "aux=" +
           name +
           ".service[Description=Vemko闹钟: the machine is awake; "
           "ExecStart=[(/bin/true, [/bin/true], false)]]";
}
std::string clockStart(const QString& base) {
    return "start " + base.toStdString() +
           "-clock.service replace Description=Vemko闹钟: the clock is running; "
           "ExecStart=[(/bin/cat, [/bin/cat], false)]; StandardInputFileDescriptor=fd aux=";
}
// What the manager holds for a clock whose wake-up is set: its running
// service, the timer bound to it and the service that the timer triggers.
std::string heldFor(const QString& base) {
    const std::string name = base.toStdString();
    return name + "-clock.service active success\n" + name + ".service inactive success\n" + name +
           ".timer active success\n";
}
QString baseOf(const QString& timerUnit) {
    return timerUnit.chopped(6); // ".timer"
}

struct SystemdThenFake {
    SystemdTimerProvider* systemd;
    FakeProvider* fake;
    std::unique_ptr<LinuxWaker> waker;
    SystemdThenFake() {
        std::vector<std::unique_ptr<WakeProvider>> providers;
        auto s = std::make_unique<SystemdTimerProvider>();
        auto f = std::make_unique<FakeProvider>("fake");
        systemd = s.get();
        fake = f.get();
        providers.push_back(std::move(s));
        providers.push_back(std::move(f));
        waker = std::make_unique<LinuxWaker>(std::move(providers));
    }
    QString base() const { return baseOf(systemd->timerUnit()); }
};

// The units the stand-in manager holds, "NAME STATE RESULT" each, once they
// are these (a stopped unit is unloaded a moment after the stop).
std::string units(const StandIn& manager, const std::string& expected) {
    const std::string file = manager.record() + ".units";
    test::waitUntil([&] { return test::readFile(file) == expected; }, 5s);
    return test::readFile(file);
}

// Whether the stand-in manager comes to hold the unit in that state ("" for
// not at all) within a few seconds.
bool unitBecomes(const StandIn& manager, const QString& unit, const std::string& state) {
    const std::string file = manager.record() + ".units";
    const auto now = [&] {
        std::istringstream in(test::readFile(file));
        for (std::string name, unitState, result; in >> name >> unitState >> result;)
            if (name == unit.toStdString())
                return unitState;
        return std::string();
    };
    return test::waitUntil([&] { return now() == state; }, 5s);
}

// A clock of its own process (vmkt_wake_clock) that has set its wake-up
// through the user's systemd manager and runs until it is killed.
class SystemdClock {
public:
    explicit SystemdClock(std::int64_t utcSeconds)
        : process_({VMKT_WAKE_CLOCK, "--systemd", std::to_string(utcSeconds)}, dir_ / "out") {
        test::waitUntil(
            [&] { return test::readFile(dir_ / "out").find('\n') != std::string::npos; }, 10s);
        std::istringstream out(test::readFile(dir_ / "out"));
        std::string timer;
        out >> timer >> answer_;
        timer_ = QString::fromStdString(timer);
    }
    bool set() const { return answer_ == "ok"; }
    std::string output() const { return test::readFile(dir_ / "out"); }
    const QString& timer() const { return timer_; }
    // Its units' names without the suffix: "vmkt-wake-PID".
    QString base() const { return baseOf(timer_); }
    void kill() { process_.stop(SIGKILL); }

private:
    test::TempDir dir_;
    test::Process process_;
    std::string answer_;
    QString timer_;
};

// A manager of systemd 254 or later: a transient realtime timer in UTC that
// wakes the system, to the second, with a service that does nothing, bound
// to the clock's own service; the units carry the clock's process id, the
// timer is replaced at each move, and all are stopped at the clear and at
// the program's end.
TEST(LinuxWakeUp, TheSystemdUserManagerTakesItAsATransientWakingTimer) {
    ASSERT_TRUE(sessionBus->running()) << "dbus-daemon did not start: " << sessionBus->error();
    StandIn manager("fake_systemd.py", *sessionBus, {"256.7-1"});
    ASSERT_TRUE(manager.ready()) << manager.log();
    const std::int64_t utc = (QDateTime::currentMSecsSinceEpoch() / 1000 + 7200) * 1000;
    {
        SystemdThenFake w;
        EXPECT_TRUE(w.base().startsWith(QStringLiteral("vmkt-wake-%1").arg(getpid())))
            << w.base().toStdString();
        const std::string held = heldFor(w.base());
        ASSERT_TRUE(w.waker->set(localReading(utc))) << manager.log();
        EXPECT_EQ(w.waker->holder(), w.systemd);
        EXPECT_TRUE(manager.called(clockStart(w.base()))) << test::readFile(manager.record());
        EXPECT_TRUE(manager.called(transientStart(w.base(), utc)))
            << test::readFile(manager.record());
        EXPECT_EQ(units(manager, held), held);
        // Moved: the timer is replaced under the same name, bound to the
        // same running service.
        ASSERT_TRUE(w.waker->set(localReading(utc + 60000)));
        EXPECT_TRUE(manager.called(transientStart(w.base(), utc + 60000)));
        EXPECT_EQ(units(manager, held), held);
        w.waker->clear();
        EXPECT_EQ(units(manager, ""), "");
        EXPECT_EQ(w.waker->holder(), nullptr);
        // Set again and left to the program's end.
        ASSERT_TRUE(w.waker->set(localReading(utc)));
        EXPECT_FALSE(w.fake->holds);
    }
    EXPECT_EQ(units(manager, ""), "") << "the program's end leaves the timer";
}

// The clock's service keeps its name for a moment after a clear, while cat
// ends (as systemd 257 does too): an alarm stopped and started again at once
// still gets the systemd path, not the next one.
TEST(LinuxWakeUp, AnAlarmStoppedAndStartedAgainAtOnceKeepsTheSystemdPath) {
    ASSERT_TRUE(sessionBus->running()) << "dbus-daemon did not start: " << sessionBus->error();
    StandIn manager("fake_systemd.py", *sessionBus, {"257.9-1"});
    ASSERT_TRUE(manager.ready()) << manager.log();
    const std::int64_t utc = (QDateTime::currentMSecsSinceEpoch() / 1000 + 7200) * 1000;
    SystemdThenFake w;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(w.waker->set(localReading(utc))) << "round " << round << "\n" << manager.log();
        EXPECT_EQ(w.waker->holder(), w.systemd) << "round " << round;
        EXPECT_FALSE(w.fake->holds) << "round " << round;
        w.waker->clear();
    }
    EXPECT_EQ(units(manager, ""), "");
}

// A clock killed outright (or crashed) cannot clear its timer: the manager
// stops it, since the clock's service, which the timer is bound to, ends with
// the clock. Nothing is left to wake the machine at the old time.
TEST(LinuxWakeUp, AKilledClocksSystemdTimerEndsWithIt) {
    ASSERT_TRUE(sessionBus->running()) << "dbus-daemon did not start: " << sessionBus->error();
    StandIn manager("fake_systemd.py", *sessionBus);
    ASSERT_TRUE(manager.ready()) << manager.log();
    SystemdClock clock(QDateTime::currentSecsSinceEpoch() + 3600);
    ASSERT_TRUE(clock.set()) << clock.output() << manager.log();
    ASSERT_TRUE(unitBecomes(manager, clock.timer(), "active")) << manager.log();
    clock.kill();
    EXPECT_TRUE(unitBecomes(manager, clock.timer(), "")) << "the killed clock's timer stays";
    EXPECT_EQ(units(manager, ""), "");
}

// `vmkt --check-wake` and a clock's start-up run beside a running clock (a
// second start whose first clock did not answer): the check tries units of
// its own, and the start clears only the timers of clocks that are gone.
// The running clock's timer stays; without it the machine would not wake.
TEST(LinuxWakeUp, TheCheckAndTheStartLeaveARunningClocksTimer) {
    ASSERT_TRUE(sessionBus->running()) << "dbus-daemon did not start: " << sessionBus->error();
    // A timer that a clock which is gone left: bound to no running service.
    // (4194304 is beyond the largest process id Linux gives.)
    const std::string leftover = "vmkt-wake-4194304.timer";
    StandIn manager("fake_systemd.py", *sessionBus, {"256", "leftover=" + leftover});
    ASSERT_TRUE(manager.ready()) << manager.log();
    SystemdClock clock(QDateTime::currentSecsSinceEpoch() + 3600);
    ASSERT_TRUE(clock.set()) << clock.output() << manager.log();
    ASSERT_TRUE(unitBecomes(manager, clock.timer(), "active")) << manager.log();

    const WakeCheck check = SystemdTimerProvider().check();
    EXPECT_TRUE(check.canWake) << check.detail;
    EXPECT_EQ(check.detail, "can wake the machine, systemd 256");
    EXPECT_TRUE(unitBecomes(manager, clock.timer(), "active")) << "the check took its timer";
    // Its own units are gone, the others' are as they were.
    // In the order of the names, as the stand-in writes them.
    std::vector<std::string> lines{leftover + " active success\n"};
    std::istringstream held(heldFor(clock.base()));
    for (std::string line; std::getline(held, line);)
        lines.push_back(line + "\n");
    std::sort(lines.begin(), lines.end());
    std::string withLeftover;
    for (const auto& line : lines)
        withLeftover += line;
    EXPECT_EQ(units(manager, withLeftover), withLeftover) << "the check touched another's units";

    SystemdThenFake next;
    next.waker->clearLeftovers();
    EXPECT_TRUE(unitBecomes(manager, QString::fromStdString(leftover), ""))
        << "the gone clock's timer stays";
    EXPECT_TRUE(unitBecomes(manager, clock.timer(), "active")) << "the running clock's went";
    EXPECT_EQ(units(manager, heldFor(clock.base())), heldFor(clock.base()));
}

// A manager under load: a start answered after the call's 2 s, or a timer
// whose start job is still pending after the wait. Neither is a refusal for
// the run, and what the manager makes of the start later does not stay: the
// timer is stopped, and the next path holds the wake-up alone.
TEST(LinuxWakeUp, ASlowSystemdManagerIsLeftNothingAndAskedAgain) {
    ASSERT_TRUE(sessionBus->running()) << "dbus-daemon did not start: " << sessionBus->error();
    const std::int64_t utc = (QDateTime::currentMSecsSinceEpoch() / 1000 + 7200) * 1000;
    for (const char* slow : {"slow-start=4", "slow-job=5"}) {
        StandIn manager("fake_systemd.py", *sessionBus, {"256", slow});
        ASSERT_TRUE(manager.ready()) << manager.log();
        SystemdThenFake w;
        ASSERT_TRUE(w.waker->set(localReading(utc))) << slow;
        EXPECT_EQ(w.waker->holder(), w.fake) << slow;
        // Once the manager answers a call sent now, it has handled every one
        // sent before (the late start among them).
        QDBusMessage version = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.systemd1"), QStringLiteral("/org/freedesktop/systemd1"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        version << QStringLiteral("org.freedesktop.systemd1.Manager") << QStringLiteral("Version");
        ASSERT_EQ(QDBusConnection::sessionBus().call(version, QDBus::Block, 30000).type(),
                  QDBusMessage::ReplyMessage)
            << slow;
        EXPECT_EQ(units(manager, ""), "") << slow << ": the late timer stays";
        // The manager keeps up again: it takes the next wake-up.
        ASSERT_TRUE(w.waker->set(localReading(utc + 60000))) << slow;
        EXPECT_EQ(w.waker->holder(), w.systemd) << slow << ": the path is off for the run";
        EXPECT_FALSE(w.fake->holds) << slow;
        EXPECT_TRUE(unitBecomes(manager, w.systemd->timerUnit(), "active")) << slow;
    }
}

// systemd 252 fails such a timer for want of the capability: a refusal. The
// next path takes the wake-up, no failed unit is left, and the manager is not
// asked again in this run.
TEST(LinuxWakeUp, ASystemd252ManagerRefusesAndLeavesNoFailedUnit) {
    ASSERT_TRUE(sessionBus->running()) << "dbus-daemon did not start: " << sessionBus->error();
    StandIn manager("fake_systemd.py", *sessionBus, {"252.30-1~deb12u2"});
    ASSERT_TRUE(manager.ready()) << manager.log();
    const std::int64_t utc = (QDateTime::currentMSecsSinceEpoch() / 1000 + 7200) * 1000;
    SystemdThenFake w;
    ASSERT_TRUE(w.waker->set(localReading(utc))) << manager.log();
    EXPECT_EQ(w.waker->holder(), w.fake);
    EXPECT_TRUE(manager.called(transientStart(w.base(), utc)));
    EXPECT_EQ(units(manager, ""), "") << "a failed unit was left behind";
    const auto asked = manager.calls().size();
    ASSERT_TRUE(w.waker->set(localReading(utc + 60000)));
    EXPECT_EQ(w.waker->holder(), w.fake);
    EXPECT_EQ(manager.calls().size(), asked) << "the manager was asked again";

    const WakeCheck check = SystemdTimerProvider().check();
    EXPECT_FALSE(check.canWake);
    EXPECT_EQ(check.detail, "refused, systemd 252 (254 or later wakes the machine)");
    EXPECT_EQ(units(manager, ""), "");
}

// ---- the helper vmkt-wake -----------------------------------------------------------

// A copy of the helper in a folder that every user may enter, with or
// without its capability, and a starter that runs it as nobody with no
// capability of its own (the file's capability is all it has). The helper
// sees a /run of this folder's own, where logind's state gives nobody a
// local session (login_state.sh).
class HelperCopy {
public:
    explicit HelperCopy(bool capability) {
        chmod(dir_.path().c_str(), 0755);
        std::filesystem::copy_file(VMKT_WAKE_HELPER, helper());
        if (capability)
            setcapOk_ = test::run({"setcap", "cap_wake_alarm+ep", helper()}) == 0;
        sessionOk_ = setSession("local");
        starter("as-nobody", "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
                             "--inh-caps=-all");
    }
    std::string helper() const { return dir_ / "vmkt-wake"; }
    std::string asNobody() const { return dir_ / "as-nobody"; }
    bool setcapOk() const { return setcapOk_ && sessionOk_; }
    // The user's one session, of a kind that login_state.sh names.
    bool setSession(const std::string& kind, uid_t uid = 65534) const {
        return test::run({kLoginState, "set", dir_ / "run", std::to_string(uid), kind}) == 0;
    }
    void removeRuntimeFolder(uid_t uid = 65534) const {
        std::filesystem::remove_all(dir_ / "run/user/" + std::to_string(uid));
    }
    // A starter named so that runs the helper through the command given
    // (nothing for root's own start), with this folder's /run.
    std::string starter(const std::string& name, const std::string& command) const {
        test::writeFile(dir_ / name, "#!/bin/sh\nexec " + std::string(kLoginState) + " run " +
                                         dir_ / "run" + " " + command + " " + helper() + "\n");
        chmod((dir_ / name).c_str(), 0755);
        return dir_ / name;
    }

private:
    static constexpr const char* kLoginState = VMKT_TEST_SOURCE_DIR "/login_state.sh";
    test::TempDir dir_;
    bool setcapOk_ = false;
    bool sessionOk_ = false;
};

// The alarm timers a process holds: the seconds left on each.
std::vector<long> alarmTimers(pid_t pid) {
    std::vector<long> left;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", error)) {
        const std::string info = test::readFile(entry.path());
        if (info.find("clockid: 8\n") == std::string::npos)
            continue;
        const auto at = info.find("it_value: (");
        if (at != std::string::npos)
            left.push_back(std::stol(info.substr(at + 11)));
    }
    return left;
}

// A line of /proc/PID/status ("CapEff:\t0000000800000000" gives the value).
std::string statusField(pid_t pid, const std::string& name) {
    std::istringstream in(test::readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + ":"))
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return {};
}

std::int64_t nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// Run as nobody with the file's capability, the helper arms an alarm timer
// (clock 8) for the instant asked, keeps no other capability, and disarms it
// at a clear.
TEST(LinuxWakeUp, TheHelperArmsAnAlarmTimerAsAnUnprivilegedUser) {
    HelperCopy copy(true);
    ASSERT_TRUE(copy.setcapOk()) << "setcap cap_wake_alarm+ep failed";
    test::TempDir logs;
    test::Conversation helper({copy.asNobody()}, logs / "log");
    ASSERT_TRUE(helper.started());
    const std::int64_t at = nowSeconds() + 5 * 3600;
    ASSERT_TRUE(helper.send("set " + std::to_string(at) + "\n"));
    ASSERT_EQ(helper.readLine(10s), "ok") << test::readFile(logs / "log");
    EXPECT_EQ(statusField(helper.pid(), "Uid").substr(0, 5), "65534");
    EXPECT_EQ(statusField(helper.pid(), "CapEff"), "0000000800000000");
    EXPECT_EQ(statusField(helper.pid(), "CapPrm"), "0000000800000000");
    EXPECT_EQ(statusField(helper.pid(), "CapInh"), "0000000000000000");
    EXPECT_EQ(statusField(helper.pid(), "CapAmb"), "0000000000000000");
    EXPECT_EQ(statusField(helper.pid(), "NoNewPrivs"), "1");
    auto timers = alarmTimers(helper.pid());
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_NEAR(static_cast<double>(timers[0]), static_cast<double>(at - nowSeconds()), 2.0);
    ASSERT_TRUE(helper.send("clear\n"));
    ASSERT_EQ(helper.readLine(10s), "ok");
    EXPECT_TRUE(alarmTimers(helper.pid()).empty()) << "a clear left the alarm timer armed";
    // Its input closed, it ends.
    helper.hangUp();
    const auto status = helper.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// Lines that are not a wake-up are refused one by one, in order, and arm
// nothing; a wake-up armed before stays as it was.
TEST(LinuxWakeUp, TheHelperRefusesBadLinesOneByOne) {
    HelperCopy copy(true);
    ASSERT_TRUE(copy.setcapOk());
    test::Conversation helper({copy.asNobody()});
    const std::int64_t now = nowSeconds();
    const struct {
        std::string line;
        const char* answer;
    } bad[] = {
        {"set abc", "error not a number"},
        {"set -5", "error not a number"},
        {"set +" + std::to_string(now + 60), "error not a number"},
        {"set " + std::to_string(now + 60) + " ", "error not a number"},
        {"set  " + std::to_string(now + 60), "error not a number"},
        {"set 12 34", "error not a number"},
        {"set", "error unknown command"},
        {"set ", "error not a number"},
        {"set 1", "error in the past"},
        {"set " + std::to_string(now - 3600), "error in the past"},
        {"set " + std::to_string(now + 3 * 86400), "error more than 2 days ahead"},
        {"set 99999999999999999999", "error more than 2 days ahead"},
        {"set " + std::string(100, '9'), "error line too long"},
        {std::string(5000, 'x'), "error line too long"},
        {std::string("set \0\x01\xff", 7), "error not a number"},
        {std::string("\0clear", 6), "error unknown command"},
        {"CLEAR", "error unknown command"},
        {"clear ", "error unknown command"},
        {"set " + std::to_string(now + 60) + "\r", "error not a number"},
        {"", "error unknown command"},
    };
    // All at once, as one write.
    std::string all;
    for (const auto& b : bad)
        all += b.line + "\n";
    ASSERT_TRUE(helper.send(all));
    for (const auto& b : bad) {
        EXPECT_EQ(helper.readLine(10s), b.answer) << b.line.substr(0, 40);
    }
    EXPECT_TRUE(alarmTimers(helper.pid()).empty()) << "a refused line armed the timer";
    // Armed, then bad lines again: the wake-up stays where it was.
    const std::int64_t at = now + 3600;
    ASSERT_TRUE(helper.send("set " + std::to_string(at) + "\n"));
    ASSERT_EQ(helper.readLine(10s), "ok");
    ASSERT_TRUE(helper.send(all));
    for (const auto& b : bad)
        EXPECT_EQ(helper.readLine(10s), b.answer) << b.line.substr(0, 40);
    const auto timers = alarmTimers(helper.pid());
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_NEAR(static_cast<double>(timers[0]), static_cast<double>(at - nowSeconds()), 2.0);
}

// The clock's side: the helper (run as nobody) takes the wake-up when the
// paths before it refuse, and a clear disarms it.
TEST(LinuxWakeUp, TheClockSetsItsWakeUpThroughTheHelper) {
    HelperCopy copy(true);
    ASSERT_TRUE(copy.setcapOk());
    std::vector<std::unique_ptr<WakeProvider>> providers;
    auto helper = std::make_unique<WakeHelperProvider>(copy.asNobody());
    auto* path = helper.get();
    providers.push_back(std::move(helper));
    LinuxWaker waker(std::move(providers));
    const std::int64_t utc = QDateTime::currentMSecsSinceEpoch() + 4 * 3600000;
    ASSERT_TRUE(waker.set(localReading(utc)));
    EXPECT_EQ(waker.holder(), path);
    ASSERT_GT(path->pid(), 0);
    auto timers = alarmTimers(path->pid());
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_NEAR(static_cast<double>(timers[0]), static_cast<double>(utc / 1000 - nowSeconds()),
                2.0);
    waker.clear();
    EXPECT_TRUE(alarmTimers(path->pid()).empty());
    EXPECT_TRUE(path->check().canWake) << path->check().detail;
}

// The helper's path with a recording path behind it.
struct HelperThenFake {
    WakeHelperProvider* helper;
    FakeProvider* fake;
    std::unique_ptr<LinuxWaker> waker;
    explicit HelperThenFake(const std::string& program) {
        std::vector<std::unique_ptr<WakeProvider>> providers;
        auto h = std::make_unique<WakeHelperProvider>(program);
        auto f = std::make_unique<FakeProvider>("fake");
        helper = h.get();
        fake = f.get();
        providers.push_back(std::move(h));
        providers.push_back(std::move(f));
        waker = std::make_unique<LinuxWaker>(std::move(providers));
    }
};

// A helper that refuses a move for another reason than the capability (here
// an instant more than 2 days ahead) keeps its earlier wake-up: the clock
// must not leave it armed while the next path takes the new one, or the
// machine wakes twice. The helper is asked again the next time.
TEST(LinuxWakeUp, AHelperThatRefusesAMoveIsNotLeftArmed) {
    HelperCopy copy(true);
    ASSERT_TRUE(copy.setcapOk());
    HelperThenFake paths(copy.asNobody());
    LinuxWaker& waker = *paths.waker;
    WakeHelperProvider* helperPath = paths.helper;
    FakeProvider* fakePath = paths.fake;
    const std::int64_t utc = QDateTime::currentMSecsSinceEpoch() + 3600000;
    ASSERT_TRUE(waker.set(localReading(utc)));
    ASSERT_EQ(waker.holder(), helperPath);
    ASSERT_EQ(alarmTimers(helperPath->pid()).size(), 1u);

    ASSERT_TRUE(waker.set(localReading(utc + 3 * 86400000LL)));
    EXPECT_EQ(waker.holder(), fakePath);
    EXPECT_TRUE(alarmTimers(helperPath->pid()).empty())
        << "the helper's earlier wake-up is still armed";

    ASSERT_TRUE(waker.set(localReading(utc + 60000)));
    EXPECT_EQ(waker.holder(), helperPath);
    EXPECT_FALSE(fakePath->holds);
    ASSERT_EQ(alarmTimers(helperPath->pid()).size(), 1u);
    waker.clear();
    EXPECT_TRUE(alarmTimers(helperPath->pid()).empty());
}

// Without the capability the helper answers with the reason, the clock falls
// back to the next path, and the helper does not stay.
TEST(LinuxWakeUp, AHelperWithoutTheCapabilityIsARefusal) {
    HelperCopy copy(false);
    {
        test::Conversation helper({copy.asNobody()});
        ASSERT_TRUE(helper.send("set " + std::to_string(nowSeconds() + 3600) + "\n"));
        EXPECT_EQ(helper.readLine(10s), "error not permitted");
        EXPECT_TRUE(alarmTimers(helper.pid()).empty());
    }
    HelperThenFake paths(copy.asNobody());
    LinuxWaker& waker = *paths.waker;
    WakeHelperProvider* helperPath = paths.helper;
    FakeProvider* fakePath = paths.fake;
    ASSERT_TRUE(waker.set(localReading(QDateTime::currentMSecsSinceEpoch() + 3600000)));
    EXPECT_EQ(waker.holder(), fakePath);
    EXPECT_EQ(helperPath->pid(), -1) << "the refused helper still runs";
    const WakeCheck check = helperPath->check();
    EXPECT_FALSE(check.canWake);
    EXPECT_EQ(check.detail, "refused, it lacks the capability (setcap cap_wake_alarm+ep " +
                                copy.asNobody() + ")");
}

// A clock killed outright leaves neither its helper nor a wake-up: the
// helper ends when its input closes, and when its starter ends while
// something else still holds the starter's end of the socket open.
TEST(LinuxWakeUp, AKilledClockLeavesNoHelperAndNoWakeUp) {
    HelperCopy copy(true);
    ASSERT_TRUE(copy.setcapOk());
    // The helper, orphaned, becomes this process's child, so that its end
    // can be seen and reaped here.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "the socket held open by the clock's child" : "the socket closed");
        test::TempDir dir;
        const std::int64_t at = nowSeconds() + 3600;
        std::vector<std::string> argv{VMKT_WAKE_CLOCK, copy.asNobody(), std::to_string(at)};
        if (held)
            argv.push_back("held");
        test::Process clock(argv, dir / "out");
        ASSERT_TRUE(test::waitUntil(
            [&] { return test::readFile(dir / "out").find('\n') != std::string::npos; }, 10s));
        std::istringstream out(test::readFile(dir / "out"));
        pid_t helperPid = -1, holderPid = 0;
        std::string answer;
        out >> helperPid >> answer >> holderPid;
        ASSERT_EQ(answer, "ok") << test::readFile(dir / "out");
        ASSERT_EQ(alarmTimers(helperPid).size(), 1u);
        clock.stop(SIGKILL);
        const auto killed = test::Clock::now();
        int status = 0;
        const bool ended =
            test::waitUntil([&] { return waitpid(helperPid, &status, WNOHANG) == helperPid; }, 5s);
        EXPECT_TRUE(ended) << "the helper still runs " << test::msSince(killed) << " ms after";
        EXPECT_TRUE(alarmTimers(helperPid).empty());
        if (!ended) {
            kill(helperPid, SIGKILL);
            waitpid(helperPid, &status, 0);
        }
        if (holderPid > 0) {
            kill(holderPid, SIGKILL);
            waitpid(holderPid, &status, 0);
        }
    }
}

// The one who asks: a user with a local session is served; one whose only
// session comes from the network, has no seat, is a greeter's or is closing,
// or who has none, is refused, and so is a user without a runtime folder.
// A refused helper arms nothing and ends, and the clock's check says why.
TEST(LinuxWakeUp, TheHelperServesOnlyAUserWithALocalSession) {
    HelperCopy copy(true);
    ASSERT_TRUE(copy.setcapOk());
    const struct {
        const char* session;
        const char* answer;
    } cases[] = {
        {"local", "ok"},
        {"remote", "error no local session"},
        {"seatless", "error no local session"},
        {"greeter", "error no local session"},
        {"closing", "error no local session"},
        {"none", "error no local session"},
        {"no runtime folder", "error no runtime directory"},
    };
    for (const auto& c : cases) {
        const std::string session = c.session;
        if (session == "no runtime folder") {
            ASSERT_TRUE(copy.setSession("local"));
            copy.removeRuntimeFolder();
        } else {
            ASSERT_TRUE(copy.setSession(c.session)) << c.session;
        }
        test::Conversation helper({copy.asNobody()});
        ASSERT_TRUE(helper.send("set " + std::to_string(nowSeconds() + 3600) + "\n"));
        EXPECT_EQ(helper.readLine(10s), c.answer) << c.session;
        if (session == "local") {
            EXPECT_EQ(alarmTimers(helper.pid()).size(), 1u);
            continue;
        }
        EXPECT_TRUE(alarmTimers(helper.pid()).empty()) << c.session;
        const auto status = helper.wait(10s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << c.session;
        const WakeCheck check = WakeHelperProvider(copy.asNobody()).check();
        EXPECT_FALSE(check.canWake) << c.session;
        EXPECT_EQ(check.detail,
                  "refused, " + std::string(c.answer).substr(6) + " (" + copy.asNobody() + ")")
            << c.session;
    }
}

// The user's last local session ending ends the helper and its wake-up.
TEST(LinuxWakeUp, TheHelperEndsWithTheUsersLocalSession) {
    HelperCopy copy(true);
    ASSERT_TRUE(copy.setcapOk());
    for (const char* end : {"closing", "none"}) {
        ASSERT_TRUE(copy.setSession("local"));
        test::Conversation helper({copy.asNobody()});
        ASSERT_TRUE(helper.send("set " + std::to_string(nowSeconds() + 3600) + "\n"));
        ASSERT_EQ(helper.readLine(10s), "ok") << end;
        ASSERT_EQ(alarmTimers(helper.pid()).size(), 1u);
        ASSERT_TRUE(copy.setSession(end));
        EXPECT_TRUE(helper.wait(10s).has_value()) << "the helper outlived the session: " << end;
    }
}

// One helper per user: a second is refused while the first runs (saying the
// path works, as the clock's check does), and served once the first ended.
// Another user's helper is not held up.
TEST(LinuxWakeUp, OneHelperPerUser) {
    HelperCopy copy(true);
    ASSERT_TRUE(copy.setcapOk());
    ASSERT_TRUE(copy.setSession("local", 0));
    const std::string asRoot = copy.starter("as-root", "");
    const std::string set = "set " + std::to_string(nowSeconds() + 3600) + "\n";
    auto first = std::make_unique<test::Conversation>(std::vector<std::string>{copy.asNobody()});
    ASSERT_TRUE(first->send(set));
    ASSERT_EQ(first->readLine(10s), "ok");
    {
        test::Conversation second({copy.asNobody()});
        ASSERT_TRUE(second.send(set));
        EXPECT_EQ(second.readLine(10s), "error in use by another clock of this user");
        EXPECT_TRUE(alarmTimers(second.pid()).empty());
        EXPECT_TRUE(second.wait(10s).has_value()) << "the refused helper still runs";
    }
    const WakeCheck check = WakeHelperProvider(copy.asNobody()).check();
    EXPECT_TRUE(check.canWake);
    EXPECT_EQ(check.detail, "can wake the machine, in use by another clock of this user (" +
                                copy.asNobody() + ")");
    {
        test::Conversation root({asRoot});
        ASSERT_TRUE(root.send(set));
        EXPECT_EQ(root.readLine(10s), "ok") << "another user's helper was held up";
    }
    first.reset();
    test::Conversation third({copy.asNobody()});
    ASSERT_TRUE(third.send(set));
    EXPECT_EQ(third.readLine(10s), "ok");
}

// Whatever the starter holds, the helper keeps CAP_WAKE_ALARM alone,
// permitted and effective, nothing inheritable or ambient, and run as root
// (which may) nothing else in its bounding set.
TEST(LinuxWakeUp, TheHelperKeepsOnlyItsOneCapability) {
    HelperCopy copy(true);
    ASSERT_TRUE(copy.setcapOk());
    ASSERT_TRUE(copy.setSession("local", 0));
    const std::string extra = "+wake_alarm,+net_bind_service,+sys_time";
    const struct {
        const char* starter;
        std::string command;
        bool root;
    } cases[] = {
        {"root", "", true},
        {"root-ambient", "/usr/bin/setpriv --inh-caps=" + extra + " --ambient-caps=" + extra, true},
        {"nobody-ambient",
         "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=" + extra +
             " --ambient-caps=" + extra,
         false},
    };
    for (const auto& c : cases) {
        test::TempDir logs;
        test::Conversation helper({copy.starter(c.starter, c.command)}, logs / "log");
        ASSERT_TRUE(helper.send("set " + std::to_string(nowSeconds() + 3600) + "\n"));
        ASSERT_EQ(helper.readLine(10s), "ok") << c.starter << ": " << test::readFile(logs / "log");
        EXPECT_EQ(statusField(helper.pid(), "CapPrm"), "0000000800000000") << c.starter;
        EXPECT_EQ(statusField(helper.pid(), "CapEff"), "0000000800000000") << c.starter;
        EXPECT_EQ(statusField(helper.pid(), "CapInh"), "0000000000000000") << c.starter;
        EXPECT_EQ(statusField(helper.pid(), "CapAmb"), "0000000000000000") << c.starter;
        if (c.root) {
            EXPECT_EQ(statusField(helper.pid(), "CapBnd"), "0000000800000000") << c.starter;
        }
        EXPECT_EQ(statusField(helper.pid(), "NoNewPrivs"), "1") << c.starter;
    }
}

// What each descriptor of a process is ("socket:[123]", a file's path).
std::vector<std::string> openFiles(pid_t pid) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        files.push_back(std::filesystem::read_symlink(entry.path(), error).string());
    return files;
}

// No descriptor crosses between the clock, its helper and the programs the
// clock starts: the helper keeps nothing that its starter left open, however
// high its number, and the clock's end of the helper's socket is not
// inherited by a program the clock starts after it.
TEST(LinuxWakeUp, NoDescriptorLeaksBetweenTheClockItsHelperAndItsPrograms) {
    HelperCopy copy(true);
    ASSERT_TRUE(copy.setcapOk());
    test::TempDir dir;
    const std::string marker = dir / "marker";
    test::writeFile(marker, "");
    // Left open without close-on-exec, low and above 1024.
    const int low = open(marker.c_str(), O_RDONLY);
    ASSERT_GE(low, 3);
    ASSERT_EQ(dup2(low, 1500), 1500);
    {
        test::Conversation helper({copy.asNobody()});
        close(low);
        close(1500);
        ASSERT_TRUE(helper.send("set " + std::to_string(nowSeconds() + 3600) + "\n"));
        ASSERT_EQ(helper.readLine(10s), "ok");
        for (const auto& file : openFiles(helper.pid()))
            EXPECT_NE(file, marker) << "the helper kept a descriptor of its starter";
    }

    // The clock's end: the one socket that its helper's start opened here.
    const auto sockets = [] {
        std::vector<std::string> found;
        for (const auto& file : openFiles(getpid()))
            if (file.starts_with("socket:"))
                found.push_back(file);
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto before = sockets();
    WakeHelperProvider provider(copy.asNobody());
    ASSERT_TRUE(provider.set((nowSeconds() + 3600) * 1000));
    std::vector<std::string> opened;
    const auto after = sockets();
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(opened));
    ASSERT_EQ(opened.size(), 1u);
    test::Process program({"/bin/sleep", "60"});
    ASSERT_TRUE(program.started());
    for (const auto& file : openFiles(program.pid()))
        EXPECT_NE(file, opened[0]) << "a program started by the clock holds its helper's socket";
}

// ---- logind: resumes and the inhibitor lock --------------------------------------

// A waker with no wake-up path, counting the resumes it hears.
struct ResumeCount {
    LinuxWaker waker{std::vector<std::unique_ptr<WakeProvider>>{}};
    int resumed = 0;
    ResumeCount() {
        waker.onResumed = [this] {
            ++resumed;
        };
        waker.watchResume();
    }
};

TEST(LinuxWakeUp, LogindsPrepareForSleepFalseIsAResume) {
    ASSERT_TRUE(systemBus->running()) << systemBus->error();
    StandIn logind("fake_logind.py", *systemBus);
    ASSERT_TRUE(logind.ready()) << logind.log();
    ResumeCount count;
    LinuxWaker& waker = count.waker;
    int& resumed = count.resumed;
    ASSERT_TRUE(waitWithEvents([&] { return waker.resumeWatched(); }));
    logind.signal(SIGUSR1);
    ASSERT_TRUE(waitWithEvents([&] { return resumed >= 1; })) << logind.log();
    // The sleep announced before it is not a resume: one signal pair, one
    // resume.
    logind.signal(SIGUSR1);
    ASSERT_TRUE(waitWithEvents([&] { return resumed >= 2; })) << logind.log();
    EXPECT_EQ(resumed, 2);
}

// A thread held up past the probe's time (a slow machine, a resume) finds the
// bus's answer and the probe's time-out due together: the probe ends once,
// and closes its socket once. Closed twice, the second close took the
// descriptor that the resume connection had just been given, and the clock
// never heard a resume again.
TEST(LinuxWakeUp, AProbeAnsweredAsItsTimeRunsOutEndsOnce) {
    ASSERT_TRUE(systemBus->running()) << systemBus->error();
    StandIn logind("fake_logind.py", *systemBus);
    ASSERT_TRUE(logind.ready()) << logind.log();
    ResumeCount count;
    LinuxWaker& waker = count.waker;
    int& resumed = count.resumed;
    // The probe's first line goes out at the next turn of the loop.
    QCoreApplication::processEvents();
    // Held past the probe's 250 ms: the daemon's answer comes in meanwhile
    // (it answers within milliseconds), so both are due at the next turn.
    closedFds.clear();
    closesRecorded = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(waitWithEvents([&] { return waker.resumeWatched(); }));
    // The events already due, a second end of the probe among them.
    QCoreApplication::processEvents();
    closesRecorded = false;
    std::vector<int> closed = closedFds;
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(std::adjacent_find(closed.begin(), closed.end()), closed.end())
        << "a descriptor closed twice by the clock's thread: the second close takes "
           "whatever was given its number in between";
    logind.signal(SIGUSR1);
    ASSERT_TRUE(waitWithEvents([&] { return resumed >= 1; }))
        << "the resume connection was closed under the clock; " << logind.log();
}

// A system bus that takes connections but never answers is probed without
// holding up the thread: the events go on being handled, and once the bus
// answers the resume is heard.
TEST(LinuxWakeUp, AFrozenSystemBusDoesNotHoldUpTheUserInterface) {
    ASSERT_TRUE(systemBus->running()) << "dbus-daemon did not start: " << systemBus->error();
    test::TempDir dir;
    const std::string path = dir / "frozen";
    const int frozen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(frozen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(frozen, 64), 0);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);

    LinuxWaker waker(std::vector<std::unique_ptr<WakeProvider>>{});
    waker.setBusRetryMs(20);
    waker.watchResume();
    // The time this thread spent waiting (neither running nor ready to run,
    // which a loaded machine makes long): from the scheduler's own figures.
    const auto waitedNs = [] {
        std::istringstream stat(test::readFile("/proc/thread-self/schedstat"));
        long long ranNs = 0, readyNs = 0;
        stat >> ranNs >> readyNs;
        const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              test::Clock::now().time_since_epoch())
                              .count();
        return static_cast<double>(wall - ranNs - readyNs);
    };
    double longest = 0, longestWall = 0;
    const auto start = test::Clock::now();
    // Several probes of 250 ms each.
    while (test::msSince(start) < 1500) {
        const auto before = test::Clock::now();
        const double waitedBefore = waitedNs();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        longest = std::max(longest, (waitedNs() - waitedBefore) / 1e6);
        longestWall = std::max(longestWall, test::msSince(before));
    }
    EXPECT_FALSE(waker.resumeWatched());
    // Handling the events never waits; a probe that waited for the bus's
    // answer would wait its 250 ms.
    EXPECT_LT(longest, 100.0) << "the thread waited (" << longestWall << " ms in all)";
    close(frozen);

    StandIn logind("fake_logind.py", *systemBus);
    ASSERT_TRUE(logind.ready()) << logind.log();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus->address().c_str(), 1);
    ASSERT_TRUE(waitWithEvents([&] { return waker.resumeWatched(); }));
}

// A system bus whose socket is not there (no daemon yet, or none on this
// machine) is not tried again and again, which would wake an idle clock: its
// folder is watched, and the bus is heard as soon as its socket appears.
TEST(LinuxWakeUp, AMissingSystemBusIsHeardOnceItsSocketAppears) {
    ASSERT_TRUE(systemBus->running()) << "dbus-daemon did not start: " << systemBus->error();
    test::TempDir dir;
    const std::string path = dir / "system_bus_socket";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    LinuxWaker waker(std::vector<std::unique_ptr<WakeProvider>>{});
    // No retry within the test: only the socket's appearing can connect it.
    waker.setBusRetryMs(3600 * 1000);
    waker.watchResume();
    ASSERT_TRUE(waitWithEvents([&] { return waker.awaitingBusSocket(); }));
    EXPECT_FALSE(waker.resumeWatched());

    // The daemon's socket appears at the address (a link to the test bus's).
    const std::string address = systemBus->address();
    const std::string prefix = "unix:path=";
    ASSERT_EQ(address.rfind(prefix, 0), 0U) << address;
    ASSERT_EQ(symlink(address.substr(prefix.size()).c_str(), path.c_str()), 0);
    ASSERT_TRUE(waitWithEvents([&] { return waker.resumeWatched(); }));
    EXPECT_FALSE(waker.awaitingBusSocket());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

// The machine held awake is a logind inhibitor lock on sleep, the lid switch
// and idle, in block mode, with the program's name and reason; letting it
// go, or a suspend of the program's own, closes its descriptor.
TEST(LinuxWakeUp, HoldingTheMachineAwakeIsALogindInhibitorLock) {
    ASSERT_TRUE(systemBus->running()) << "dbus-daemon did not start: " << systemBus->error();
    StandIn logind("fake_logind.py", *systemBus);
    ASSERT_TRUE(logind.ready()) << logind.log();
    LinuxSystem system(std::vector<std::unique_ptr<WakeProvider>>{});
    system.waker().watchResume();
    ASSERT_TRUE(waitWithEvents([&] { return system.waker().resumeWatched(); }));
    const std::string inhibit = "Inhibit sleep:handle-lid-switch:idle Vemko闹钟 闹铃即将响起 block";

    system.holdAwake(true);
    ASSERT_TRUE(waitWithEvents([&] { return system.inhibitorFd() >= 0; })) << logind.log();
    EXPECT_EQ(logind.calls(), std::vector<std::string>{inhibit});
    system.holdAwake(true); // held already: not asked again
    system.holdAwake(false);
    EXPECT_EQ(system.inhibitorFd(), -1);
    ASSERT_TRUE(waitWithEvents([&] { return logind.calls().size() == 2; })) << logind.log();
    EXPECT_EQ(logind.calls()[1], "released");

    // A suspend of the program's own lets it go first.
    system.holdAwake(true);
    ASSERT_TRUE(waitWithEvents([&] { return system.inhibitorFd() >= 0; })) << logind.log();
    system.suspend();
    // Closed before logind is asked; the stand-in may hear the two in
    // either order.
    EXPECT_EQ(system.inhibitorFd(), -1);
    ASSERT_TRUE(waitWithEvents([&] { return logind.calls().size() == 5; })) << logind.log();
    const auto calls = logind.calls();
    EXPECT_TRUE(calls[3] == "released" || calls[4] == "released") << calls[3] << "; " << calls[4];
    EXPECT_TRUE(calls[3].starts_with("Suspend ") || calls[4].starts_with("Suspend "))
        << calls[3] << "; " << calls[4];

    // Let go before logind answered: the lock that comes is closed at once.
    system.holdAwake(true);
    system.holdAwake(false);
    ASSERT_TRUE(waitWithEvents([&] { return logind.calls().size() == 7; })) << logind.log();
    EXPECT_EQ(logind.calls()[6], "released");
    EXPECT_EQ(system.inhibitorFd(), -1);
}

// A logind that refuses the lock (no right): the machine is not held and
// the next request asks again.
TEST(LinuxWakeUp, ARefusedInhibitorLockChangesNothingElse) {
    ASSERT_TRUE(systemBus->running()) << "dbus-daemon did not start: " << systemBus->error();
    StandIn logind("fake_logind.py", *systemBus, {"refuse"});
    ASSERT_TRUE(logind.ready()) << logind.log();
    LinuxSystem system(std::vector<std::unique_ptr<WakeProvider>>{});
    system.waker().watchResume();
    ASSERT_TRUE(waitWithEvents([&] { return system.waker().resumeWatched(); }));
    system.holdAwake(true);
    ASSERT_TRUE(waitWithEvents([&] { return !system.holdPending(); }));
    EXPECT_EQ(system.inhibitorFd(), -1);
    EXPECT_EQ(logind.calls().size(), 1u);
    system.holdAwake(false);
    system.holdAwake(true);
    ASSERT_TRUE(waitWithEvents([&] { return !system.holdPending(); }));
    EXPECT_EQ(logind.calls().size(), 2u);
    EXPECT_EQ(system.inhibitorFd(), -1);
}

// The clock's rule on the real lock: the program in virtual time on the Linux
// system service, armed for 07:05 at 22:00 and resumed at 07:04:30, takes
// the lock at once; the ring's end, the stop, or (with the long ring) 5
// minutes after the set time lets it go.
TEST(LinuxWakeUp, AResumeBeforeAnArmedAlarmHoldsTheMachineUntilItHasRung) {
    ASSERT_TRUE(systemBus->running()) << "dbus-daemon did not start: " << systemBus->error();
    constexpr std::int64_t kHour = 3600000;
    const struct {
        const char* what;
        bool longRing;
        std::int64_t heldFor; // ms after the resume
        std::function<void(Program&)> release;
    } cases[] = {
        {"the ring's end", false, 30000 + 179000,
         [](Program&) {
         }},
        {"the stop", false, 31000,
         [](Program& p) {
             p.超级按钮开始.userClick();
         }},
        {"5 minutes after the set time", true, 329000,
         [](Program&) {
         }},
    };
    for (const auto& c : cases) {
        StandIn logind("fake_logind.py", *systemBus);
        ASSERT_TRUE(logind.ready()) << logind.log();
        HeadlessPlatform world;
        std::vector<std::unique_ptr<WakeProvider>> providers;
        providers.push_back(std::make_unique<FakeProvider>("fake"));
        LinuxSystem system(std::move(providers));
        system.waker().watchResume();
        ASSERT_TRUE(waitWithEvents([&] { return system.waker().resumeWatched(); }));
        Platform& headless = world.platform();
        Platform platform{headless.clock, headless.timers,   headless.ui,
                          headless.sound, headless.registry, system};
        Program program(platform);
        world.setTimeOfDay(22 * kHour);
        world.attach(program);
        program.start();
        world.settle();
        program.组合框1.userChoose(1);
        world.settle();
        program.无操作时长鸣.setChecked(c.longRing);
        program.时1.userEdit("7");
        program.分1.userEdit("5");
        program.秒1.userEdit("0");
        program.超级按钮开始.userClick();
        world.settle();
        ASSERT_NE(program.时钟指定.period(), 0) << c.what;
        // Asleep until 07:04:30, when the wake-up comes.
        world.sleep((9 * 3600 + 4 * 60 + 30) * 1000);
        ASSERT_TRUE(waitWithEvents([&] { return system.inhibitorFd() >= 0; }))
            << c.what << ": " << logind.log();
        world.advance(c.heldFor);
        ASSERT_TRUE(system.inhibitorFd() >= 0) << c.what << ": let go too early";
        c.release(program);
        world.settle();
        world.advance(1000);
        EXPECT_EQ(system.inhibitorFd(), -1) << c.what;
        ASSERT_TRUE(waitWithEvents([&] { return logind.called("released"); })) << c.what;
        EXPECT_EQ(logind.calls().size(), 2u) << c.what;
        program.requestDestroy();
        world.settle();
    }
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
