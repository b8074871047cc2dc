// The test world's pieces for the service tests: a bus and a display come up
// and answer, and a piece that does not come up says why in its own words.
// For that, each is pointed at a program that fails as a broken installation
// does: it writes an error and ends.
#include "tests/linux/test_support.h"
#include "tests/skip_unless_ci.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vmkt {
namespace {

constexpr const char* kWords = "failing piece: cannot bind the socket: Permission denied";

// A program that writes kWords to its error output and ends with 1.
std::string failingProgram(const test::TempDir& dir) {
    const std::string path = dir / "failing";
    test::writeFile(path, std::string("#!/bin/sh\necho '") + kWords + "' >&2\nexit 1\n");
    chmod(path.c_str(), 0755);
    return path;
}

TEST(TestWorld, ABusThatFailsSaysWhy) {
    test::TempDir dir;
    test::PrivateBus bus(dir / "bus", failingProgram(dir));
    EXPECT_FALSE(bus.started());
    EXPECT_NE(bus.error().find("did not start"), std::string::npos) << bus.error();
    EXPECT_NE(bus.error().find(kWords), std::string::npos) << bus.error();
}

TEST(TestWorld, ADisplayThatFailsSaysWhy) {
    test::TempDir dir;
    test::VirtualDisplay xvfb("320x240x24", failingProgram(dir));
    EXPECT_FALSE(xvfb.display());
    EXPECT_NE(xvfb.error().find("did not start"), std::string::npos) << xvfb.error();
    EXPECT_NE(xvfb.error().find(kWords), std::string::npos) << xvfb.error();
}

TEST(TestWorld, ASoundServerThatFailsSaysWhy) {
    test::TempDir dir;
    const std::string failing = failingProgram(dir);
    test::SoundServer pulse(test::SoundServer::Kind::PulseAudio, dir / "sound", "t", failing);
    EXPECT_FALSE(pulse.started());
    EXPECT_NE(pulse.error().find("did not start"), std::string::npos) << pulse.error();
    EXPECT_NE(pulse.error().find(kWords), std::string::npos) << pulse.error();
}

TEST(TestWorld, ABusComesUpAndAnswersUntilStopped) {
    if (!test::findProgram("dbus-daemon") || !test::findProgram("dbus-send")) {
        VMKT_SKIP_UNLESS_CI("dbus-daemon and dbus-send are not installed (dbus, dbus-bin)");
    }
    test::PrivateBus bus;
    ASSERT_TRUE(bus.started()) << bus.error();
    const std::vector<std::string> ask = {"dbus-send",
                                          "--bus=" + bus.address(),
                                          "--print-reply",
                                          "--dest=org.freedesktop.DBus",
                                          "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.GetId"};
    EXPECT_EQ(test::run(ask), 0);
    bus.stop();
    EXPECT_NE(test::run(ask), 0) << "the bus still answers after stop()";
}

TEST(TestWorld, ADisplayComesUpAndAnswers) {
    if (!test::findProgram("Xvfb")) {
        VMKT_SKIP_UNLESS_CI("Xvfb is not installed (xvfb)");
    }
    std::string display;
    {
        test::VirtualDisplay xvfb;
        ASSERT_TRUE(xvfb.display()) << xvfb.error();
        display = *xvfb.display();
        EXPECT_TRUE(test::displayAnswers(display));
    }
    EXPECT_FALSE(test::displayAnswers(display)) << display << " still answers after the end";
}

} // namespace
} // namespace vmkt
