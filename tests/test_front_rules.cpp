// The rules both front ends follow, kept in the core: settling after an
// event, the close decision, the menu as shown, the typing rule and the look.
#include "app/program.h"
#include "platform/headless/platform_headless.h"
#include "ui/look.h"
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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
              "显示界面 软件设置[ 随系统启动 气泡提醒 | 无操作时长鸣 设置闹铃时长 ] | 停止~ | "
              "关于 退出软件 ");
    arm();
    program.气泡提醒.setChecked(true);
    EXPECT_EQ(describe(menuEntries(program)),
              "显示界面 软件设置[ 随系统启动 气泡提醒✓ | 无操作时长鸣 设置闹铃时长 ] | 停止 | "
              "关于 退出软件 ");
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
    for (const char* one : {"+", ".", "a", " ", "12", "", "１"})
        EXPECT_FALSE(EditBox::acceptsTyped(one)) << one;
}

TEST_F(Clock, TheLookOfTheButtonsAndLists) {
    const ButtonLook start = buttonLook(program, program.超级按钮开始);
    EXPECT_EQ(start.normal, rgb(255, 128, 0));
    EXPECT_EQ(start.hot, kBlack);
    EXPECT_EQ(start.focus, rgb(255, 255, 128));
    EXPECT_EQ(start.boldPixels, 0);
    const ButtonLook hide = buttonLook(program, program.超级按钮最小化);
    const ButtonLook close = buttonLook(program, program.超级按钮1);
    for (const ButtonLook& small : {hide, close}) {
        EXPECT_EQ(small.normal, kBlack);
        EXPECT_EQ(small.hot, rgb(255, 128, 0));
        EXPECT_EQ(small.focus, kBlack);
    }
    EXPECT_EQ(hide.boldPixels, 19);
    EXPECT_EQ(close.boldPixels, 17);
    EXPECT_EQ(listItemExtra(program, program.组合框1), 3);
    EXPECT_EQ(listItemExtra(program, program.组合框声音), 1);
    EXPECT_EQ(redOf(kOrange), 255);
    EXPECT_EQ(greenOf(kOrange), 128);
    EXPECT_EQ(blueOf(kOrange), 0);
}

} // namespace
} // namespace vmkt
