// 稍后再响: a ringing alarm is put off for five minutes and then rings again
// as it did at its firing. The snooze counts the ticks of its timer, as a
// countdown does, so a machine asleep meanwhile does not shorten it.
#include "app/program.h"
#include "engine/conversions.h"

namespace vmkt {

// While the alarm flashes in mode 倒计 or 指定 with one of the three sounds:
// the 整点 alarm comes back by itself, and a power action has nothing to put
// off.
bool Program::可稍后再响() const {
    const int mode = 组合框1.selection();
    const int action = 组合框声音.selection();
    return 时钟闪烁.period() > 0 && (mode == 0 || mode == 1) && action >= 0 && action <= 2;
}

// What the item's visibility depends on is written here, so the item follows
// at once.
void Program::written(Control& control, Prop prop) {
    const bool depends =
        (&control == &时钟闪烁 && prop == Prop::Period) ||
        ((&control == &组合框1 || &control == &组合框声音) && prop == Prop::Selection);
    if (depends && 稍后再响.hidden() == 可稍后再响())
        稍后再响.setHidden(!可稍后再响());
}

std::string Program::稍后文本() const {
    return "稍后再响：" + 整数转文本(稍后剩余秒数 / 60) + "分" + 整数转文本(稍后剩余秒数 % 60) +
           "秒";
}

// The alarm stays running: the start button still reads "停止", the combo
// boxes stay locked and "停止" in the menu stays enabled.
void Program::稍后再响命令() {
    if (!可稍后再响())
        return;
    停止全部声音();
    时钟闪烁.setPeriod(0);
    时钟监视变量.setPeriod(0);
    标签2.setColour(kBlack);
    if (组合框1.selection() == 1) {
        标签设定.setColour(kBlack);
        时1.setColour(kBlack);
        分1.setColour(kBlack);
        秒1.setColour(kBlack);
    }
    稍后剩余秒数 = k稍后秒数;
    标签2.setCaption(稍后文本());
    时钟稍后.setPeriod(1000);
    // The output is let go for the five minutes, readied again just before
    // the next ring.
    预热声音();
    platform().ui.withdrawAlarmBalloons();
}

// At 0 the alarm rings again as a mode timer's firing rings it: the same
// action, the ring length loaded anew, the balloon when it is on.
void Program::稍后时钟周期() {
    稍后剩余秒数 = static_cast<std::int32_t>(static_cast<std::uint32_t>(稍后剩余秒数) - 1u);
    if (稍后剩余秒数 > 0) {
        标签2.setCaption(稍后文本());
        return;
    }
    时钟稍后.setPeriod(0);
    时钟闪烁.setPeriod(250);
    闹铃响起();
    显示到时提示();
}

} // namespace vmkt
