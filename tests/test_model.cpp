// The window model's rules for property writes and events.
#include "app/model.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

namespace vmkt {
namespace {

// A TimerService that records each setPeriod call the model forwards, so tests can tell which
// period writes reach the service.
struct RecordingTimers : TimerService {
    std::vector<std::pair<TimerId, int>> calls;
    void setPeriod(TimerId timer, int periodMs) override { calls.emplace_back(timer, periodMs); }
};

// Each test gets a fresh Model wired to the recording service. timers is declared first because
// model's initialiser takes it.
struct ModelTest : ::testing::Test {
    RecordingTimers timers;
    Model model{timers};
};

TEST_F(ModelTest, InitialValuesFollowTheControlTable) {
    EXPECT_EQ(model.窗口.width(), 333);
    EXPECT_EQ(model.窗口.height(), 105);
    EXPECT_EQ(model.窗口.title(), "Vemko闹钟");
    EXPECT_EQ(model.标签设定.caption(), "     时    分    秒");
    EXPECT_FALSE(model.标签2.visible());
    EXPECT_EQ(model.分1.text(), "30");
    EXPECT_EQ(model.组合框声音.items().size(), 7u);
    EXPECT_EQ(model.组合框声音.text(), "Vemko叫");
    EXPECT_EQ(model.超级按钮开始.tip(), "启动计时");
    EXPECT_EQ(model.托盘图标1.tip(), "Vemko闹钟\r\n双击 显示/隐藏");
    EXPECT_EQ(model.标签闹铃时长.caption(), "180");
    // All six timers start at period 0, which the model treats as stopped (see
    // TicksReachOnlyRunningTimers).
    for (TimerId id : {TimerId::倒计, TimerId::指定, TimerId::整点, TimerId::闪烁,
                       TimerId::监视变量, TimerId::稍后})
        EXPECT_EQ(model.timer(id).period(), 0);
    // The menu in order under its hidden top item.
    std::vector<std::string> captions;
    // menu() yields items in display order. level is the nesting depth under the top item, and
    // every separator has the caption "-".
    for (const MenuItem* m : model.menu())
        captions.push_back(m->caption() + ":" + std::to_string(m->level()));
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "右键:0", "显示界面:1", "软件设置:1", "随系统启动:2", "气泡提醒:2",
                            "-:2", "无操作时长鸣:2", "铃声渐强:2", "设置闹铃时长:2", "-:1",
                            "停止:1", "稍后再响:1", "-:1", "关于:1", "退出软件:1"}));
    EXPECT_TRUE(model.右键.hidden());
    // Shown only while an alarm can be snoozed.
    EXPECT_TRUE(model.稍后再响.hidden());
}

// find looks names up across controls, timers and menu items. The separators' shared caption "-"
// finds nothing, and an unknown name gives nullptr.
TEST_F(ModelTest, FindsControlsTimersAndMenuItemsByName) {
    EXPECT_EQ(model.find("窗口"), &model.窗口);
    EXPECT_EQ(model.find("时钟闪烁"), &model.时钟闪烁);
    EXPECT_EQ(model.find("停止"), &model.停止);
    EXPECT_EQ(model.find("托盘图标1"), &model.托盘图标1);
    EXPECT_EQ(model.find("-"), nullptr);
    EXPECT_EQ(model.find("没有"), nullptr);
}

// The tray icon's tip says the click that the front end's tray reports as
// the toggle; a view hears of the change, and only of a real one.
TEST_F(ModelTest, TheTrayTipSaysTheClickTheTrayTakes) {
    // Records each tray tip the observer hears of, reading the tip from the control when it is
    // notified.
    struct Tips : ModelObserver {
        std::vector<std::string> shown;
        void propertyChanged(Control& control, Prop prop) override {
            if (control.kind() == Kind::TrayIcon && prop == Prop::Tip)
                shown.push_back(static_cast<const TrayIcon&>(control).tip());
        }
    } tips;
    model.setObserver(&tips);
    const struct {
        TrayClick click;
        const char* tip;
    } cases[] = {{TrayClick::Single, "Vemko闹钟\r\n单击 显示/隐藏"},
                 {TrayClick::Double, "Vemko闹钟\r\n双击 显示/隐藏"}};
    for (const auto& c : cases) {
        // setClick rewrites the tip to name the click. The generic get with "tip" must return the
        // same text as tip().
        model.托盘图标1.setClick(c.click);
        EXPECT_EQ(model.托盘图标1.tip(), c.tip);
        Value read;
        ASSERT_TRUE(model.get(model.托盘图标1, "tip", read));
        EXPECT_EQ(read, Value(Text(c.tip)));
    }
    model.托盘图标1.setClick(TrayClick::Double); // as it is: no write
    // Only the two real changes reached the observer.
    EXPECT_EQ(tips.shown, (std::vector<std::string>{cases[0].tip, cases[1].tip}));
    // Detach before tips, a local, is destroyed, because the fixture's model outlives this body.
    model.setObserver(nullptr);
}

// Only writes that change the stored period reach the service, so the five writes below make three
// calls. The -5 write is the one that forwards 0.
TEST_F(ModelTest, TimerWritesKeepThePhaseUnlessThePeriodChanges) {
    model.时钟倒计.setPeriod(1000);
    model.时钟倒计.setPeriod(1000); // same period: nothing at all
    model.时钟倒计.setPeriod(250);
    model.时钟倒计.setPeriod(-5); // counts as 0
    model.时钟倒计.setPeriod(0);  // already stopped
    EXPECT_EQ(timers.calls, (std::vector<std::pair<TimerId, int>>{
                                {TimerId::倒计, 1000}, {TimerId::倒计, 250}, {TimerId::倒计, 0}}));
}

// The handler counts deliveries. The same tick call is dropped or delivered depending only on
// whether the timer's period is nonzero at that moment.
TEST_F(ModelTest, TicksReachOnlyRunningTimers) {
    int ticks = 0;
    model.时钟闪烁.onTick = [&] {
        ++ticks;
    };
    model.tick(TimerId::闪烁); // stopped: a stale tick is dropped
    model.时钟闪烁.setPeriod(250);
    model.tick(TimerId::闪烁);
    EXPECT_EQ(ticks, 1);
}

// Unlike periods, text writes are not compared with the stored text. The count is checked right
// after each write, so the handler runs inside setText.
TEST_F(ModelTest, EveryTextWriteRaisesTextChangedOnceAndSynchronously) {
    int raised = 0;
    model.秒1.onTextChanged = [&] {
        ++raised;
    };
    model.秒1.setText("0"); // the same text it holds
    EXPECT_EQ(raised, 1);
    model.秒1.setText("5");
    EXPECT_EQ(raised, 2);
}

// setSelection clamps to the range from -1 to the last index, here 2: 7 becomes 2 and -5 becomes
// -1. 1 << 40 also becomes 2 rather than a truncated 0, so the 64-bit value is clamped before it
// is narrowed to int.
TEST_F(ModelTest, SelectionWritesClampAndRaiseNothing) {
    int raised = 0;
    model.组合框1.onItemSelected = [&] {
        ++raised;
    };
    const struct {
        std::int64_t written;
        int stored;
    } cases[] = {{1, 1}, {7, 2}, {-1, -1}, {-5, -1}, {2, 2}, {1LL << 40, 2}};
    for (const auto& c : cases) {
        model.组合框1.setSelection(c.written);
        EXPECT_EQ(model.组合框1.selection(), c.stored) << c.written;
    }
    // Selecting -1 clears the text.
    model.组合框1.setSelection(-1);
    EXPECT_EQ(model.组合框1.text(), "");
    // Program writes neither run onItemSelected nor queue it.
    EXPECT_EQ(raised, 0);
    EXPECT_FALSE(model.hasQueued());
}

// userChoose queues onItemSelected rather than running it. Each handler reads the selection when
// the queue runs, so both see the last choice, 2.
TEST_F(ModelTest, ChoosingAnItemIsQueuedAndReadsTheSelectionWhenItRuns) {
    std::vector<int> seen;
    model.组合框1.onItemSelected = [&] {
        seen.push_back(model.组合框1.selection());
    };
    model.组合框1.userChoose(0); // the item already selected still raises the event
    model.组合框1.userChoose(2);
    EXPECT_TRUE(seen.empty());
    model.runQueued();
    EXPECT_EQ(seen, (std::vector<int>{2, 2}));

    // A disabled box ignores the user's choice: nothing is queued and the selection stays 2.
    model.组合框1.setDisabled(true);
    model.组合框1.userChoose(1);
    EXPECT_FALSE(model.hasQueued());
    EXPECT_EQ(model.组合框1.selection(), 2);
}

// The selection raised inside the click handler is queued and runs only after that handler has
// returned, so "click end" is logged first.
TEST_F(ModelTest, QueuedEventsRunAfterTheRunningHandler) {
    std::vector<std::string> order;
    model.关于.onSelected = [&] {
        order.push_back("关于");
    };
    model.超级按钮最小化.onClicked = [&] {
        model.关于.userSelect();
        order.push_back("click end");
    };
    model.超级按钮最小化.userClick();
    model.runQueued();
    EXPECT_EQ(order, (std::vector<std::string>{"click end", "关于"}));
}

// Three ways an item refuses a user selection: it is disabled (停止), hidden (右键) or a separator
// (分隔线2). None of them gets onSelected run.
TEST_F(ModelTest, DisabledHiddenAndSeparatorItemsCannotBeChosen) {
    int chosen = 0;
    for (MenuItem* m : model.menu())
        m->onSelected = [&] {
            ++chosen;
        };
    model.停止.setDisabled(true);
    model.停止.userSelect();
    model.右键.userSelect();
    model.分隔线2.userSelect();
    model.runQueued();
    EXPECT_EQ(chosen, 0);
}

// left and top are clamped to plus or minus 32627, width to no less than 0 and height to no more
// than 32627.
TEST_F(ModelTest, WindowGeometryIsLimited) {
    model.窗口.setLeft(-40000);
    model.窗口.setTop(40000);
    model.窗口.setWidth(-3);
    model.窗口.setHeight(99999);
    EXPECT_EQ(model.窗口.left(), -32627);
    EXPECT_EQ(model.窗口.top(), 32627);
    EXPECT_EQ(model.窗口.width(), 0);
    EXPECT_EQ(model.窗口.height(), 32627);
}

// requestDestroy only marks the request; destroyIfRequested carries it out and returns true.
// Destruction stops the running 闪烁 timer, and a user event raised afterwards does not run.
TEST_F(ModelTest, DestructionIsQueuedAndStopsEverything) {
    model.时钟闪烁.setPeriod(250);
    int ran = 0;
    model.关于.onSelected = [&] {
        ++ran;
    };
    model.requestDestroy();
    EXPECT_FALSE(model.destroyed());
    EXPECT_TRUE(model.destroyIfRequested());
    EXPECT_TRUE(model.destroyed());
    EXPECT_EQ(model.时钟闪烁.period(), 0);
    model.关于.userSelect();
    model.runQueued();
    EXPECT_EQ(ran, 0);
}

// get fills a variant whose alternative follows the property: Text for text, int64 for colour,
// bool for disabled. A property the kind lacks returns false, as for the shape box's visible.
TEST_F(ModelTest, GenericPropertyAccess) {
    Value v;
    ASSERT_TRUE(model.get(model.组合框声音, "text", v));
    EXPECT_EQ(std::get<Text>(v), "Vemko叫");
    ASSERT_TRUE(model.get(model.标签2, "colour", v));
    EXPECT_EQ(std::get<std::int64_t>(v), 0);
    ASSERT_TRUE(model.get(model.停止, "disabled", v));
    EXPECT_FALSE(std::get<bool>(v));
    EXPECT_FALSE(model.get(model.标签2, "text", v)); // labels have captions
    EXPECT_FALSE(model.get(model.外形框1, "visible", v));
}

// Each kind of control reads exactly the properties the scenario format
// names for it, by name and by Prop alike, and each name stands for one Prop.
TEST_F(ModelTest, EachKindReadsItsOwnProperties) {
    const struct {
        const Control& control;
        std::set<std::string_view> props;
    } cases[] = {
        {model.窗口, {"left", "top", "width", "height", "visible", "title"}},
        {model.时1, {"text", "visible", "colour"}},
        {model.标签2, {"caption", "visible", "colour"}},
        {model.组合框1, {"selection", "text", "disabled"}},
        {model.超级按钮开始, {"caption", "tip"}},
        {model.时钟倒计, {"period"}},
        {model.托盘图标1, {"tip"}},
        {model.停止, {"checked", "disabled", "visible"}},
        {model.外形框1, {}},
    };
    for (const auto& c : cases) {
        // Every name in kPropNames is tried on every kind. Reading by string and by Prop must
        // agree on whether the property exists and, if it does, on its value.
        for (const PropName& p : kPropNames) {
            Value byName, byProp;
            const bool has = c.props.contains(p.name);
            EXPECT_EQ(model.get(c.control, p.name, byName), has)
                << c.control.name() << "." << p.name;
            EXPECT_EQ(model.get(c.control, p.prop, byProp), has)
                << c.control.name() << "." << p.name;
            if (has) {
                EXPECT_EQ(byName, byProp) << c.control.name() << "." << p.name;
            }
        }
        Value v;
        // Unknown and empty names fail on every kind.
        EXPECT_FALSE(model.get(c.control, "nope", v)) << c.control.name();
        EXPECT_FALSE(model.get(c.control, "", v)) << c.control.name();
    }
    std::set<std::string_view> names;
    std::set<Prop> props;
    // Names and Props must each be unique, and propName and propNamed must map each one to the
    // other.
    for (const PropName& p : kPropNames) {
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_TRUE(props.insert(p.prop).second) << p.name;
        EXPECT_EQ(propName(p.prop), p.name);
        EXPECT_EQ(propNamed(p.name), p.prop);
    }
    // Name lookup is case-sensitive.
    EXPECT_EQ(propNamed("Caption"), std::nullopt);
}

} // namespace
} // namespace vmkt
