// The three mode timers, each ticking once a second while its mode is armed,
// and the firing sequence they share.
#include "app/program.h"
#include "engine/conversions.h"

namespace vmkt {

void Program::触发闹铃(Timer& modeTimer) {
    时钟闪烁.setPeriod(250);
    闹铃响起();
    显示到时提示();
    if (&modeTimer == &时钟指定) {
        隐藏设定框();
        wake_.cancel();
        响起时刻_ = platform().clock.localMillis();
    }
    modeTimer.setPeriod(0);
}

void Program::倒计时钟周期() {
    // The notice of a resume may come after this tick.
    if (停止睡过的倒计())
        return;
    倒计剩余毫秒 = 回绕相减(倒计剩余毫秒, 1000);
    标签2.setCaption("剩余：" + 毫秒到文本(倒计剩余毫秒));
    // Exactly 0: a count that misses 0 never falls due.
    if (倒计剩余毫秒 == 0)
        触发闹铃(时钟倒计);
}

// The set second falls due when the clock has entered it since the previous
// tick: a late or early tick (a busy thread, timer jitter, a blocked second)
// or a clock moved forward a little cannot skip it. A clock that stood still
// or was set back is compared at the second it reads, so setting it back onto
// the set second falls due as well. A set second more than a minute behind
// the clock (the machine slept through it, or the clock was moved forward
// over it) is missed: nothing is carried out so long after its time, the
// user is told, and the alarm waits for the same time tomorrow.
void Program::指定时钟周期() {
    const std::int64_t ms = platform().clock.localMillis();
    const std::int64_t now = floorDiv(ms, 1000);
    const std::int64_t last = 指定已比较到秒_.value_or(now - 1);
    指定已比较到秒_ = now;
    // Only texts that a clock reading can equal ever match.
    const std::optional<std::int64_t> set = 指定秒数();
    if (!set)
        return;
    // The latest second, up to now, at which the clock read the set time.
    const std::int64_t latest = now - floorMod(now - *set, 86400);
    if (latest != now && latest <= last)
        return;
    if (now - latest <= kLatestFiringS) {
        触发闹铃(时钟指定);
        return;
    }
    错过闹铃();
}

void Program::错过闹铃() {
    platform().ui.balloon({.title = "Vemko提醒：",
                           .text = "错过了 " + 时1.text() + "时" + 分1.text() + "分" + 秒1.text() +
                                   "秒 的闹铃，明天此时再响。",
                           .icon = BalloonIcon::Warning,
                           .displayMs = 0});
    设定唤醒();
}

void Program::整点时钟周期() {
    const std::string h = 当前小时文本();
    const std::string m = 当前分钟文本();
    const std::string s = 当前秒文本();
    标签2.setCaption(h + "时" + m + "分" + s + "秒");
    if (分1.text() == m)
        触发闹铃(时钟整点);
    else
        停止全部声音();
}

} // namespace vmkt
