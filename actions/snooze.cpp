// 稍后再响: a ringing alarm is put off for five minutes and then rings again
// as it did at its firing: five minutes from the choice, as a phone's alarm
// does, the machine asleep or awake. The machine is woken for the ring as for
// a 指定 alarm (wake_up.cpp); a ring that passed while it slept rings at the
// resume when it passed at most a minute ago, and is missed when later.
//
// The time passed is the snooze's own ticks, a second of time awake each,
// and the time asleep as the system counts it (Clock::asleepMillis). The
// ticks alone leave the sleep out, since window timers stand still while the
// machine sleeps; the local clock counts the sleep but may be set: one set
// back an hour would stretch the snooze by that hour and one set forward
// would cut it short, and neither is time that passed.
#include "actions/snooze.h"

#include "app/program.h"
#include "engine/conversions.h"

#include <algorithm>
#include <cstdlib>

namespace vmkt {

namespace {

// A snoozed alarm's wake-up is asked again when its next ring has moved by
// more than this: the clock was set, or the machine was too busy to tick. A
// tick a little late moves it by less.
constexpr std::int64_t kSnoozeWakeDriftMs = 2000;

// Whole seconds for the strip: a part of a second left counts as a second.
std::int32_t wholeSeconds(std::int64_t ms) {
    return static_cast<std::int32_t>((ms + 999) / 1000);
}

} // namespace

void Snooze::start() {
    leftMs_ = std::int64_t{k稍后秒数} * 1000;
    secondsLeft_ = k稍后秒数;
    asleepBase_ = clock_.asleepMillis();
    wakeAsked_.reset();
}

void Snooze::tick() {
    leftMs_ -= 1000;
    leftChanged();
}

std::int64_t Snooze::countSleep() {
    const std::int64_t asleep = clock_.asleepMillis();
    const std::int64_t slept = asleep - asleepBase_;
    // The count only moves on: one read a millisecond lower than the last
    // (the system's two clocks read one after the other) is not a sleep, and
    // nor is the millisecond it comes back by.
    if (slept <= 0)
        return 0;
    asleepBase_ = asleep;
    leftMs_ -= slept;
    leftChanged();
    return slept;
}

void Snooze::leftChanged() {
    if (leftMs_ > 0)
        secondsLeft_ = wholeSeconds(leftMs_);
}

// The next ring is where the local clock will read now plus the time left.
// Asked for once at the snooze, it is asked again only when that instant has
// moved, or when the lead has passed: a machine that goes to sleep after that
// (let go by its hold) is woken for the ring itself. A machine held awake for
// the alarm stays held: the snooze is the same alarm.
bool Snooze::wakeForRing() {
    const std::int64_t now = clock_.localMillis();
    const std::int64_t at = wakeInstant(now, now + leftMs_);
    if (wakeAsked_ && std::abs(at - *wakeAsked_) < kSnoozeWakeDriftMs)
        return wake_.wakeAt().has_value();
    wakeAsked_ = at;
    return wake_.request(at);
}

// While the alarm flashes in mode 倒计 or 指定 with one of the three sounds:
// the 整点 alarm comes back by itself, and a power action has nothing to put
// off.
bool Program::可稍后再响() const {
    return 时钟闪烁.period() > 0 && (mode() == Mode::倒计 || mode() == Mode::指定) &&
           isSound(action());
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
    const std::int32_t left = snooze_.secondsLeft();
    return "稍后再响：" + 整数转文本(left / 60) + "分" + 整数转文本(left % 60) + "秒";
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
    if (mode() == Mode::指定) {
        标签设定.setColour(kBlack);
        时1.setColour(kBlack);
        分1.setColour(kBlack);
        秒1.setColour(kBlack);
    }
    snooze_.start();
    标签2.setCaption(稍后文本());
    时钟稍后.setPeriod(1000);
    if (!snooze_.wakeForRing())
        wake_.warnCannotWake();
    // The output is let go for the five minutes, readied again just before
    // the next ring.
    预热声音();
    platform().ui.withdrawAlarmBalloons();
}

void Program::稍后时钟周期() {
    // A machine woken for the alarm is let go 5 minutes after the time it
    // was woken for, snoozed or not.
    wake_.expire();
    // The notice of a resume may come after this tick.
    if (稍后睡过())
        return;
    snooze_.tick();
    if (snooze_.leftMs() > 0) {
        标签2.setCaption(稍后文本());
        snooze_.wakeForRing();
        return;
    }
    稍后响起();
}

bool Program::稍后睡过() {
    if (snooze_.countSleep() == 0)
        return false;
    if (snooze_.leftMs() > 0) {
        标签2.setCaption(稍后文本());
        snooze_.wakeForRing();
        return false;
    }
    if (-snooze_.leftMs() <= kLatestFiringS * 1000)
        稍后响起();
    else
        错过稍后再响();
    return true;
}

// The alarm rings again as a mode timer's firing rings it: the same action,
// the ring length loaded anew, the balloon when it is on; the wake-up is
// cleared as at a firing of 指定.
void Program::稍后响起() {
    时钟稍后.setPeriod(0);
    // The instant it was due, up to a minute before a resume that rings it.
    响起时刻_ = platform().clock.localMillis() + std::min<std::int64_t>(snooze_.leftMs(), 0);
    snooze_.rung();
    wake_.cancel();
    时钟闪烁.setPeriod(250);
    闹铃响起();
    显示到时提示();
}

// Said as 错过闹铃 says it, by the time the clock read when the ring was due.
// Nothing rings so long after its time, and there is no later time to ring
// at: the alarm is stopped.
void Program::错过稍后再响() {
    const std::int64_t due = platform().clock.localMillis() + snooze_.leftMs();
    const std::int64_t second = floorMod(floorDiv(due, 1000), 86400);
    const auto part = [](std::int64_t v) {
        return 整数转文本(static_cast<std::int32_t>(v));
    };
    开始按钮单击();
    platform().ui.balloon({.title = "Vemko提醒：",
                           .text = "错过了 " + part(second / 3600) + "时" + part(second / 60 % 60) +
                                   "分" + part(second % 60) + "秒 的闹铃，闹钟已经停止。",
                           .icon = BalloonIcon::Warning,
                           .displayMs = 0});
}

} // namespace vmkt
