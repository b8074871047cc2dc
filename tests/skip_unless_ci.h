// A test that finds something it needs missing on the machine (a sound
// device, a display, a read-only mount) is skipped on a developer's machine,
// and says what is missing. The CI machine installs everything the tests
// need, so there (CI set, and not "false" or "0") the same finding fails the
// test instead of passing unseen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace vmkt::test {

inline bool onCi() {
    const char* ci = std::getenv("CI");
    if (!ci)
        return false;
    const std::string_view v = ci;
    return !v.empty() && v != "false" && v != "0";
}

} // namespace vmkt::test

// Ends the test: skipped, or failed under CI. For use in a test's body.
#define VMKT_SKIP_UNLESS_CI(why)                                                                   \
    do {                                                                                           \
        if (::vmkt::test::onCi()) {                                                                \
            GTEST_FAIL() << "skipped, but CI needs every test to run: " << (why);                  \
        }                                                                                          \
        GTEST_SKIP() << (why);                                                                     \
    } while (false)
