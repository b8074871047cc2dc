// The Win32 front end on a real window: a drag of the strip is the window's
// new place in the model, and the model's place moves the strip.
#include "app/program.h"
#include "platform/headless/platform_headless.h"
#include "platform/windows/timers_windows.h"
#include "ui/win32/front_win32.h"

#include <gtest/gtest.h>

namespace vmkt {
namespace {

RECT placeOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

TEST(WindowsDisplay, TheStripAndTheModelAgreeWhereTheStripIs) {
    HeadlessPlatform world; // clock, settings, sound and system in memory
    WindowsTimers timers;
    Win32Front front(GetModuleHandleW(nullptr), timers, world.sound());
    Platform platform{world, timers, front, world.sound(), world.registry(), world};
    Program program(platform);
    ASSERT_TRUE(front.create(program));
    program.start();
    front.settle();
    HWND bar = front.barWindow();
    ASSERT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(placeOf(bar).left, program.窗口.left());
    EXPECT_EQ(placeOf(bar).top, program.窗口.top());

    // Dragged: the system moves the window, as its move loop does.
    SetWindowPos(bar, nullptr, 123, 45, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(program.窗口.left(), 123);
    EXPECT_EQ(program.窗口.top(), 45);
    EXPECT_EQ(placeOf(bar).left, 123); // and nothing moved it back

    // The model's place moves the strip.
    program.窗口.setLeft(200);
    program.窗口.setTop(7);
    EXPECT_EQ(placeOf(bar).left, 200);
    EXPECT_EQ(placeOf(bar).top, 7);
    EXPECT_EQ(program.窗口.left(), 200);

    // Hidden, the strip's place is not the model's to take.
    program.窗口.setVisible(false);
    SetWindowPos(bar, nullptr, 300, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(program.窗口.left(), 200);

    program.requestDestroy();
    front.settle();
    EXPECT_TRUE(program.destroyed());
}

} // namespace
} // namespace vmkt
