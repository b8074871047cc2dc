// The rules both front ends follow, kept in the core: settling after an
// event, the close decision, the menu as shown, the typing rule and the look.
#include "app/program.h"
#include "platform/headless/platform_headless.h"
#include "ui/access.h"
#include "ui/look.h"
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vmkt {
namespace {

struct Clock : ::testing::Test {
    HeadlessPlatform world;
    Program program{world.platform()};
    void SetUp() override {
        world.attach(program);
        program.start();
        world.settle();
    }
    void arm() {
        program.组合框1.userChoose(0); // 倒计
        world.settle();
        program.分1.userEdit("5");
        program.超级按钮开始.userClick();
        world.settle();
        ASSERT_EQ(program.超级按钮开始.caption(), "停止");
    }
};

TEST_F(Clock, ADestructionWaitsForEveryModalLoop) {
    int ran = 0;
    {
        Model::ModalScope outer(program);
        {
            Model::ModalScope inner(program);
            program.post([&] { ++ran; });
            program.requestDestroy();
            program.settle();
            EXPECT_EQ(ran, 1); // queued events run inside a modal loop
            EXPECT_FALSE(program.destroyed());
        }
        program.settle();
        EXPECT_FALSE(program.destroyed());
    }
    EXPECT_EQ(program.modalDepth(), 0);
    program.settle();
    EXPECT_TRUE(program.destroyed());
    program.settle(); // and settling a destroyed model does nothing
    EXPECT_TRUE(program.destroyed());
}

TEST_F(Clock, ACloseRequestEndsTheProgramUnlessTheUserKeepsTheAlarm) {
    struct Case {
        const char* what;
        bool armed;
        HeadlessPlatform::Reply reply;
        bool ends;
    };
    const Case cases[] = {
        {"idle: no question", false, HeadlessPlatform::Reply::Ok, true},
        {"armed, the user says yes", true, HeadlessPlatform::Reply::Yes, true},
        {"armed, the user says no", true, HeadlessPlatform::Reply::No, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessPlatform w;
        Program p{w.platform()};
        w.attach(p);
        p.start();
        w.settle();
        if (c.armed) {
            p.分1.userEdit("5");
            p.超级按钮开始.userClick();
            w.settle();
            w.queueAnswer({c.reply, 0, {}});
        }
        EXPECT_EQ(p.closeRequest(), c.ends);
        EXPECT_EQ(w.boxes().size(), c.armed ? 1u : 0u);
        EXPECT_FALSE(p.destroyed()); // the destruction waits for the front end to settle
        w.settle();
        EXPECT_EQ(p.destroyed(), c.ends);
        EXPECT_TRUE(w.takeProblems().empty());
    }
}

std::string describe(const std::vector<MenuEntry>& entries) {
    std::string out;
    for (const MenuEntry& e : entries) {
        switch (e.type) {
        case MenuEntry::Type::Separator:
            out += "| ";
            break;
        case MenuEntry::Type::SubmenuBegin:
            out += e.item->caption() + "[ ";
            break;
        case MenuEntry::Type::SubmenuEnd:
            out += "] ";
            break;
        case MenuEntry::Type::Item:
            out += e.item->caption() + (e.item->checked() ? "✓" : "") +
                   (e.item->disabled() ? "~" : "") + " ";
            break;
        }
    }
    return out;
}

TEST_F(Clock, TheMenuAsShown) {
    EXPECT_EQ(describe(menuEntries(program)),
              "显示界面 软件设置[ 随系统启动 气泡提醒 | 无操作时长鸣 铃声渐强 设置闹铃时长 ] | "
              "停止~ | 关于 退出软件 ");
    arm();
    program.气泡提醒.setChecked(true);
    EXPECT_EQ(describe(menuEntries(program)),
              "显示界面 软件设置[ 随系统启动 气泡提醒✓ | 无操作时长鸣 铃声渐强 设置闹铃时长 ] | "
              "停止 | 关于 退出软件 ");
    // While it rings, the alarm can be put off.
    world.advance(5 * 60 * 1000);
    program.铃声渐强.setChecked(true);
    EXPECT_EQ(describe(menuEntries(program)),
              "显示界面 软件设置[ 随系统启动 气泡提醒✓ | 无操作时长鸣 铃声渐强✓ 设置闹铃时长 ] | "
              "停止 稍后再响 | 关于 退出软件 ");
    // What the chosen entries point at are the model's own items.
    for (const MenuEntry& e : menuEntries(program)) {
        if (e.item) {
            EXPECT_EQ(program.find(e.item->caption()), e.item);
        }
    }
}

TEST(MenuEntries, HiddenItemsAndSubmenusWithNothingVisible) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> items; // caption, level; "*" prefix hides
        std::string shown;
    };
    const Case cases[] = {
        {"a submenu at the end is closed", {{"a", 1}, {"b", 2}}, "a[ b ] "},
        {"a level-1 item whose only child is hidden is a command",
         {{"a", 1}, {"*b", 2}, {"c", 1}},
         "a c "},
        {"the look-ahead passes over hidden items",
         {{"a", 1}, {"*h", 1}, {"b", 2}, {"-", 2}, {"c", 2}, {"d", 1}},
         "a[ b | c ] d "},
        {"a separator ends no submenu of its own",
         {{"a", 1}, {"b", 2}, {"-", 1}, {"c", 1}},
         "a[ b ] | c "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessPlatform world;
        Model model{world.platform().timers};
        std::vector<std::unique_ptr<MenuItem>> items;
        std::vector<MenuItem*> menu;
        for (const auto& [caption, level] : c.items) {
            const bool hidden = caption[0] == '*';
            items.push_back(
                std::make_unique<MenuItem>(model, hidden ? caption + 1 : caption, level, hidden));
            menu.push_back(items.back().get());
        }
        EXPECT_EQ(describe(menuEntries(menu)), c.shown);
    }
}

TEST(TypingRule, WholeNumberBoxesTakeDigitsAndMinusOnly) {
    struct Case {
        const char* typed;
        const char* taken;
    };
    const Case cases[] = {
        {"180", "180"}, {"-5", "-5"},     {"1a-2b", "1-2"}, {" 3 ", "3"},
        {"１２", ""},   {"1.5e3", "153"}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditBox::typedWholeNumber(c.typed), c.taken) << c.typed;
    for (const char* one : {"0", "9", "-"})
        EXPECT_TRUE(EditBox::acceptsTyped(one)) << one;
    for (const char* one : {"+", ".", "a", " ", "12", "", "１", "５", "时"})
        EXPECT_FALSE(EditBox::acceptsTyped(one)) << one;
}

TEST_F(Clock, UnitWordsStandJustRightOfTheirFieldsWhateverTheFont) {
    // Fonts by the width of an ideograph (a Chinese character) and of a
    // digit; the space follows the label rule.
    struct Font {
        const char* what;
        int ideograph, digit, space;
    };
    const Font fonts[] = {
        {"the 12-pixel CJK font the strip was laid out for", 12, 6, 3},
        {"a narrow Latin font without CJK glyphs", 7, 5, 2},
        {"a large font", 18, 9, 5},
    };
    // The fields' right edges inside the label's border: 时1 62+20, 分1
    // 98+20, 秒1 134+20, less the label's left edge 52 and its border.
    const std::vector<int> words = {30, 66, 102};
    for (const Font& f : fonts) {
        SCOPED_TRACE(f.what);
        const auto widthOf = [&](const std::string& text) {
            return text[0] >= '0' && text[0] <= '9' ? static_cast<int>(text.size()) * f.digit
                                                    : f.ideograph;
        };
        const int space = labelSpaceWidth(f.space, f.ideograph);
        const auto placed =
            layOutLabel(program, program.标签设定, program.标签设定.caption(), widthOf, space);
        ASSERT_EQ(placed.size(), 3u);
        for (std::size_t i = 0; i < placed.size(); ++i)
            EXPECT_EQ(placed[i].x, words[i]) << placed[i].text;
        EXPECT_EQ(placed[0].text, "时");
        EXPECT_EQ(placed[2].text, "秒");
    }
    EXPECT_EQ(fieldEdgesOver(program, program.标签设定), (std::vector<int>{29, 65, 101}));

    // The status label, over which no field is shown while it is: centred,
    // each space half an ideograph.
    arm();
    EXPECT_TRUE(fieldEdgesOver(program, program.标签2).empty());
    const auto fixed = [](const std::string& text) {
        return static_cast<int>(text.size()) * 4;
    };
    const auto placed = layOutLabel(program, program.标签2, "ab 12", fixed, 6);
    ASSERT_EQ(placed.size(), 2u);
    // 8 + 6 + 8 = 22 pixels wide, centred in the 126 inside the border.
    EXPECT_EQ(placed[0].x, 52);
    EXPECT_EQ(placed[1].x, 52 + 8 + 6);
    EXPECT_EQ(labelSpaceWidth(3, 12), 6);
    EXPECT_EQ(labelSpaceWidth(8, 12), 8);
}

// The strip's logical pixels on denser screens, as the Windows program maps
// them: rounded to the nearest pixel, the screen's width rounded down.
TEST(PixelScale, LogicalPixelsOnDenserScreens) {
    struct Row {
        int dpi, logical, screen;
    };
    const Row rows[] = {
        {96, 333, 333},  {96, -7, -7}, {120, 333, 416}, {144, 333, 500}, {144, 22, 33},
        {144, 473, 710}, {144, 1, 2},  {144, -3, -5},   {192, 19, 38},   {168, 17, 30},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.logical << " at " << r.dpi);
        EXPECT_EQ(PixelScale{r.dpi}.toScreen(r.logical), r.screen);
    }
    // Back from the screen: every logical coordinate comes back as it was.
    for (int dpi : {96, 120, 144, 168, 192, 240})
        for (int x = -3000; x <= 5000; ++x)
            ASSERT_EQ(PixelScale{dpi}.toLogical(PixelScale{dpi}.toScreen(x)), x)
                << x << " at " << dpi;
    EXPECT_EQ(PixelScale{144}.toLogical(301), 201);

    EXPECT_EQ(PixelScale{96}.spanToLogical(1024), 1024);
    EXPECT_EQ(PixelScale{144}.spanToLogical(1024), 682);
    EXPECT_EQ(PixelScale{120}.spanToLogical(1366), 1092);

    // Rectangles by their edges: neighbours stay neighbours, with no gap and
    // no overlap.
    const PixelScale at144{144};
    const Rect a = at144.toScreen(Rect{0, 0, 1, 1}), b = at144.toScreen(Rect{1, 0, 1, 1});
    EXPECT_EQ(a.x + a.w, b.x);
    EXPECT_EQ(a.w + b.w, 3);
    const Rect field = at144.toScreen(Rect{62, 2, 20, 18});
    EXPECT_EQ((std::vector<int>{field.x, field.y, field.w, field.h}),
              (std::vector<int>{93, 3, 30, 27}));

    for (auto [dpi, width] : {std::pair{96, 1}, {144, 1}, {191, 1}, {192, 2}, {288, 3}})
        EXPECT_EQ(PixelScale{dpi}.lineWidth(), width) << dpi;
}

// The strip starts at the top right with its right edge 140 logical pixels
// from the screen's: on a 1024-pixel screen at 144 dots per inch, 500 wide at
// 1024 - 710.
TEST(PixelScale, TheStripsPlaceOnADenserScreen) {
    HeadlessPlatform world;
    const PixelScale scale{144};
    world.setScreenWidth(scale.spanToLogical(1024));
    Program program{world.platform()};
    world.attach(program);
    program.start();
    world.settle();
    EXPECT_EQ(scale.toScreen(program.窗口.left()), 1024 - 710);
    EXPECT_EQ(scale.toScreen(program.窗口.width()), 500);
    EXPECT_EQ(scale.toScreen(program.窗口.height()), 33);
}

TEST_F(Clock, LabelsLaidOutInTheScreensPixels) {
    // At 144 dots per inch the fields' right edges inside the label's border
    // are those of the fields as drawn: 时1 ends at 82 × 1.5 = 123, the label
    // starts at 52 × 1.5 = 78 and its border is one pixel.
    const PixelScale scale{144};
    EXPECT_EQ(fieldEdgesOver(program, program.标签设定, scale), (std::vector<int>{44, 98, 152}));
    const auto ideograph = [](const std::string& text) {
        return text[0] >= '0' && text[0] <= '9' ? static_cast<int>(text.size()) * 9 : 18;
    };
    const auto placed =
        layOutLabel(program, program.标签设定, program.标签设定.caption(), ideograph, 9, scale);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].x, 45);
    EXPECT_EQ(placed[1].x, 99);
    EXPECT_EQ(placed[2].x, 153);

    // Centred in the label as drawn: 192 pixels, 190 inside the border.
    arm();
    const auto fixed = [](const std::string& text) {
        return static_cast<int>(text.size()) * 4;
    };
    const auto centred = layOutLabel(program, program.标签2, "ab 12", fixed, 6, scale);
    ASSERT_EQ(centred.size(), 2u);
    EXPECT_EQ(centred[0].x, (190 - 22) / 2);
}

TEST_F(Clock, WhatAScreenReaderIsTold) {
    struct Case {
        const Control& control;
        const char* name;
        const char* description;
    };
    const Case idle[] = {
        {program.超级按钮开始, "开始", "启动计时"},
        {program.超级按钮最小化, "隐藏到托盘", ""},
        {program.超级按钮1, "关闭软件", ""},
        {program.时1, "时", ""},
        {program.分1, "分", ""},
        {program.秒1, "秒", ""},
        {program.组合框1, "倒计", ""},
        {program.组合框声音, "Vemko叫", ""},
        {program.标签设定, "     时    分    秒", ""},
        {program.时钟倒计, "", ""},
    };
    for (const Case& c : idle) {
        EXPECT_EQ(accessibleName(program, c.control), c.name) << c.control.name();
        EXPECT_EQ(accessibleDescription(program, c.control), c.description) << c.control.name();
    }
    arm();
    EXPECT_EQ(accessibleName(program, program.超级按钮开始), "停止");
    EXPECT_EQ(accessibleName(program, program.标签2).rfind("剩余：", 0), 0u);
}

} // namespace
} // namespace vmkt
