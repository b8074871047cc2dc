// LinuxSystem against a private D-Bus daemon with a stand-in logind, and
// against Xvfb (which has no DPMS) or no X server at all.
#include "platform/linux/system_linux.h"
#include "tests/linux/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#ifndef VMKT_TEST_SOURCE_DIR
#error "VMKT_TEST_SOURCE_DIR must name this directory"
#endif

namespace {
std::string programArgument; // argv[0] as the test program was started
} // namespace

namespace vmkt {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";

// Long enough for a loaded machine, far below the 25 s for which the D-Bus
// library holds a caller that waits for a bus or a reply: a call that takes
// longer was held up.
constexpr std::chrono::milliseconds kHeldUp = 5s;

TEST(LinuxSystemPath, IsThisProgram) {
    LinuxSystem system;
    const std::string path = system.programPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path, std::filesystem::canonical(programArgument).string());
    EXPECT_TRUE(std::filesystem::path(path).is_absolute());
}

// The D-Bus library reads the system bus address once per process, so all
// tests of a process use one address; each starts its own daemon there.
const std::string& busSocket() {
    static const test::TempDir dir;
    static const std::string socket = dir / "bus";
    return socket;
}
std::string busAddress() {
    return "unix:path=" + busSocket();
}

// A private bus posing as the system bus, and a stand-in logind on it.
class LogindTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::findProgram("dbus-daemon")) << "dbus-daemon is not installed (dbus)";
        ASSERT_EQ(test::run({kPython, "-c", "import dbus, gi.repository.GLib"}), 0)
            << "/usr/bin/python3 needs python3-dbus and python3-gi";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress().c_str(), 1);
    }

    void TearDown() override {
        logind_.reset();
        stopBus();
    }

    void startBus() {
        bus_ = std::make_unique<test::PrivateBus>(busSocket());
        ASSERT_TRUE(bus_->started()) << bus_->error();
    }

    void stopBus() { bus_.reset(); }

    void startLogind(bool refuse) {
        std::vector<std::string> argv = {kPython, VMKT_TEST_SOURCE_DIR "/fake_logind.py",
                                         busAddress(), record(), dir_ / "ready"};
        if (refuse) {
            argv.push_back("refuse");
        }
        logind_ = std::make_unique<test::Process>(argv, dir_ / "logind.log");
        ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(dir_ / "ready"); }, 10s))
            << test::readFile(dir_ / "logind.log");
    }

    std::string record() const { return dir_ / "calls.txt"; }

    // The recorded calls, once there are as many lines as expected (or after
    // the timeout).
    std::vector<std::string> calls(std::size_t expected, std::chrono::milliseconds timeout = 5s) {
        std::vector<std::string> lines;
        test::waitUntil(
            [&] {
                lines.clear();
                std::istringstream in(test::readFile(record()));
                for (std::string line; std::getline(in, line);) {
                    lines.push_back(line);
                }
                return lines.size() >= expected;
            },
            timeout);
        return lines;
    }

    test::TempDir dir_;
    std::unique_ptr<test::PrivateBus> bus_;
    std::unique_ptr<test::Process> logind_;
};

TEST_F(LogindTest, PowerOffAndSuspendReachLogindAsNonInteractiveCalls) {
    startBus();
    startLogind(false);
    LinuxSystem system;
    system.powerOff();
    system.suspend();
    // Sent without waiting for logind's reply: no_reply.
    const auto lines = calls(2);
    ASSERT_EQ(lines.size(), 2u) << test::readFile(dir_ / "logind.log");
    EXPECT_EQ(lines[0], "PowerOff b dbus.Boolean(False) no_reply=True");
    EXPECT_EQ(lines[1], "Suspend b dbus.Boolean(False) no_reply=True");
}

TEST_F(LogindTest, ARefusalChangesNothing) {
    startBus();
    startLogind(true);
    LinuxSystem system;
    system.suspend();
    ASSERT_EQ(calls(1).size(), 1u);
    // Still working after the error: the next call arrives too.
    system.powerOff();
    const auto lines = calls(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("PowerOff b dbus.Boolean(False)")) << lines[1];
}

TEST_F(LogindTest, NoBusHoldsUpNothing) {
    LinuxSystem system;
    for (int i = 0; i < 5; ++i) {
        const auto start = test::Clock::now();
        system.powerOff();
        system.suspend();
        EXPECT_LT(test::msSince(start), kHeldUp.count());
    }
}

// A daemon that takes connections but never answers, here a stopped one,
// would hold a connecting caller for the D-Bus library's 25 seconds.
TEST_F(LogindTest, ABusThatDoesNotAnswerHoldsUpNothing) {
    startBus();
    startLogind(false);
    ASSERT_EQ(kill(bus_->pid(), SIGSTOP), 0);
    LinuxSystem system;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        system.powerOff();
        system.suspend();
        returned = true;
    });
    EXPECT_TRUE(test::waitUntil([&] { return returned.load(); }, kHeldUp))
        << "the calls wait for a bus that does not answer";
    // Answering again (which also frees a caller that waited), the bus is
    // used again.
    ASSERT_EQ(kill(bus_->pid(), SIGCONT), 0);
    caller.join();
    system.suspend();
    const auto lines = calls(1);
    ASSERT_EQ(lines.size(), 1u) << test::readFile(dir_ / "logind.log");
    EXPECT_TRUE(lines[0].starts_with("Suspend")) << lines[0];
}

TEST_F(LogindTest, ABusThatComesBackIsUsedAgain) {
    LinuxSystem system;
    // No bus yet: the call fails before it returns and leaves nothing
    // pending that a bus started later could deliver.
    system.suspend();
    startBus();
    startLogind(false);
    // The failed attempt is not remembered.
    system.powerOff();
    const auto lines = calls(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("PowerOff")) << lines[0];
}

TEST(LinuxSystemDisplay, WithoutDpmsOrWithoutXNothingHappens) {
    ASSERT_TRUE(test::findProgram("Xvfb")) << "Xvfb is not installed (xvfb)";
    test::VirtualDisplay xvfb;
    ASSERT_TRUE(xvfb.display()) << xvfb.error();

    LinuxSystem system;
    for (const char* display : {static_cast<const char*>(nullptr), ":4077", "nonsense"}) {
        if (display != nullptr) {
            setenv("DISPLAY", display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        const auto start = test::Clock::now();
        system.displayOff();
        EXPECT_LT(test::msSince(start), kHeldUp.count()) << (display ? display : "no DISPLAY");
    }

    setenv("DISPLAY", xvfb.display()->c_str(), 1);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int eventBase = 0, errorBase = 0;
    EXPECT_FALSE(DPMSQueryExtension(d, &eventBase, &errorBase))
        << "this Xvfb has DPMS after all: the test no longer covers what it says";
    XCloseDisplay(d);
    // More calls than the server takes clients: each one closes its
    // connection again.
    for (int i = 0; i < 300; ++i) {
        system.displayOff();
    }
    EXPECT_TRUE(xvfb.running());
    d = XOpenDisplay(nullptr);
    EXPECT_NE(d, nullptr) << "the server still takes clients";
    if (d != nullptr) {
        XCloseDisplay(d);
    }
}

} // namespace
} // namespace vmkt

int main(int argc, char** argv) {
    programArgument = argv[0];
    // As in the program, QtDBus runs beside a Qt application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
