// The alarm falls due: the chosen action, the ring length, the ring monitor
// and the balloon.
#include "app/program.h"
#include "engine/conversions.h"

namespace vmkt {

// What the alarm does, by the item selected in the sound box (Action): 0, 1 and 2
// loop 铃声0, 铃声1 or 铃声2; 3 is the separator line and does nothing; 4
// powers the machine off, 5 suspends it and 6 switches the display off. Each
// item is tested on its own, reading the selection at that point rather than
// once before all of them, so that an action that changed the selection
// would be seen by the tests after it.
void Program::闹铃响起() {
    // 铃声渐强 is read at each firing.
    for (const Action sound : kSounds) {
        if (action() == sound)
            播放片段(clipOf(sound), true, 铃声渐强.checked());
    }
    if (action() == Action::关机)
        platform().system.powerOff();
    if (action() == Action::休眠) {
        标签2.setColour(kBlack);
        platform().system.suspend();
    }
    if (action() == Action::关屏) {
        标签2.setColour(kBlack);
        platform().system.displayOff();
        // The display takes a moment to go dark; nothing is handled meanwhile.
        platform().ui.blockFor(1000);
        时钟闪烁.setPeriod(0);
        超级按钮开始.setCaption("开始");
    }
    闹铃剩余秒数 = 数值转整数(文本转数值(标签闹铃时长.caption()));
    // A monitor still running from an earlier ring keeps its phase.
    时钟监视变量.setPeriod(1000);
    if (气泡提醒.checked())
        弹出气泡();
}

void Program::显示到时提示() {
    标签2.setCaption("注意：到时间了！");
}

// Where the desktop's notifications carry buttons, the balloon offers what
// the menu offers for a ringing alarm: "停止", and "稍后再响" while it is
// shown.
void Program::弹出气泡() {
    std::vector<MenuItem*> buttons{&停止};
    if (!稍后再响.hidden())
        buttons.push_back(&稍后再响);
    platform().ui.alarmBalloon({.title = "Vemko提醒：",
                                .text = "注意，到时间了！！！",
                                .icon = BalloonIcon::Information,
                                .displayMs = 0},
                               buttons);
}

} // namespace vmkt
