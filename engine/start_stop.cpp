// The start/stop button: arms the alarm of the current mode, or disarms it.
// The caption of the button is the running flag: "开始" idle, "停止" running.
#include "app/program.h"
#include "engine/conversions.h"

namespace vmkt {

void Program::开始按钮单击() {
    if (!armed()) {
        // A ring length of 3 seconds or less (or no number at all) is asked
        // about before anything starts.
        const double seconds = 文本转数值(标签闹铃时长.caption());
        if (seconds - 3.0 <= 0.0000001) {
            const BoxAnswer answer =
                platform().ui.messageBox("你的闹钟响铃时间太短，只有 " + 标签闹铃时长.caption() +
                                             " 秒，点“是”继续，点“否”返回操作。",
                                         "响铃时间过短", BoxStyle::YesNoQuestion);
            if (answer != BoxAnswer::Yes)
                return;
        }
    }

    auto stop = [this](Timer& modeTimer) {
        停止全部声音();
        modeTimer.setPeriod(0);
        时钟闪烁.setPeriod(0);
        // The ring monitor ends with the alarm, so that it cannot later cut
        // off an unrelated sound or restart the hourly timer of an alarm the
        // user has stopped.
        时钟监视变量.setPeriod(0);
        // A snoozed alarm does not ring again, nor wake the machine for it.
        时钟稍后.setPeriod(0);
        wake_.cancel();
        // A machine woken for the alarm may sleep again.
        wake_.hold(false);
        platform().ui.withdrawAlarmBalloons();
        warmUp_.coolDown();
        响起时刻_.reset();
        标签2.setCaption("提示：闹钟已经停止！");
        标签2.setColour(kBlack);
        标签设定.setColour(kBlack);
    };

    // The three modes take the same path and differ only in their timer,
    // whether the entry area hides while they run, and what each does of
    // its own once started and once stopped.
    struct Mode {
        std::string_view text; // of the mode selector
        Timer Model::*timer;
        bool hidesEntry;
        void (*started)(Program&);
        void (*stopped)(Program&);
    };
    static constexpr Mode kModes[] = {
        {"倒计", &Model::时钟倒计, true,
         [](Program& p) {
             p.倒计剩余毫秒 = 计算毫秒(文本转整数(p.时1.text()), 文本转整数(p.分1.text()),
                                       文本转整数(p.秒1.text()));
             p.标签2.setCaption("剩余：" + 毫秒到文本(p.倒计剩余毫秒));
             p.倒计睡眠基准_ = p.platform().clock.asleepMillis();
         },
         nullptr},
        // The entry area stays visible and editable while it runs.
        {"指定", &Model::时钟指定, false,
         [](Program& p) {
             // The seconds the clock enters from now on are compared.
             p.指定已比较到秒_ = floorDiv(p.platform().clock.localMillis(), 1000);
             p.响起时刻_.reset();
             if (!p.设定唤醒())
                 p.wake_.warnCannotWake();
         },
         [](Program& p) {
             p.wake_.cancel();
             p.时1.setColour(kBlack);
             p.分1.setColour(kBlack);
             p.秒1.setColour(kBlack);
         }},
        {"整点", &Model::时钟整点, true, nullptr, nullptr},
    };
    const Mode* mode = nullptr;
    for (const Mode& m : kModes) {
        if (组合框1.text() == m.text)
            mode = &m;
    }
    if (mode == nullptr)
        return;
    Timer& timer = this->*mode->timer;

    if (!armed()) {
        timer.setPeriod(1000);
        超级按钮开始.setCaption("停止");
        if (mode->hidesEntry)
            隐藏设定框();
        组合框1.setDisabled(true);
        组合框声音.setDisabled(true);
        超级按钮开始.setTip("终止计时");
        停止.setDisabled(false);
        if (mode->started)
            mode->started(*this);
        // An alarm due within seconds of the start.
        预热声音();
    } else {
        stop(timer);
        if (mode->stopped)
            mode->stopped(*this);
        超级按钮开始.setCaption("开始");
        显示设定框();
        组合框1.setDisabled(false);
        组合框声音.setDisabled(false);
        超级按钮开始.setTip("启动计时");
        停止.setDisabled(true);
    }
}

} // namespace vmkt
