// The 指定 alarm and a machine that sleeps: while the alarm is armed, the
// system is asked to wake the machine shortly before the set time, and a
// resume compares the clock at once. What happens to an alarm whose second
// passed during the sleep is decided by the tick (mode_timers.cpp). A snoozed
// alarm's next ring wakes the machine by the same rule (snooze.cpp).
#include "app/program.h"
#include "engine/conversions.h"

#include <cstdlib>

namespace vmkt {

namespace {

constexpr std::int64_t kDayMs = 86400000;
// The wake-up comes this long before the set time, so that the machine has
// resumed and the program runs again when the second arrives.
constexpr std::int64_t kWakeLeadMs = 30000;
// A resume this close to the set time (or later) is for the alarm: the
// machine is kept awake for it.
constexpr std::int64_t kHoldBeforeMs = 120000;
// The machine is let go at the latest this long after the set time.
constexpr std::int64_t kHoldAfterMs = 300000;
// A snoozed alarm's wake-up is asked again when its next ring has moved by
// more than this: the clock was set, or the machine was too busy to tick. A
// tick a little late moves it by less.
constexpr std::int64_t kSnoozeWakeDriftMs = 2000;

// The instant to wake the machine for an alarm due at `due`: kWakeLeadMs
// before it, or `due` itself once that is nearer.
std::int64_t wakeAt(std::int64_t now, std::int64_t due) {
    return due - now >= kWakeLeadMs ? due - kWakeLeadMs : due;
}

// The next instant (local milliseconds) after `now` at which the clock reads
// the second of the day.
std::int64_t nextDue(std::int64_t now, std::int64_t second) {
    std::int64_t due = floorDiv(now, kDayMs) * kDayMs + second * 1000;
    if (due <= now)
        due += kDayMs;
    return due;
}

// The value of a field that a clock text can equal: plain decimal without
// sign, blanks or leading zeros, from 0 to `max`.
std::optional<int> clockValue(const std::string& text, int max) {
    const std::int32_t v = 文本转整数(text);
    if (v < 0 || v > max || 整数转文本(v) != text)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<std::int64_t> Program::指定秒数() {
    const auto h = clockValue(时1.text(), 23);
    const auto m = clockValue(分1.text(), 59);
    const auto s = clockValue(秒1.text(), 59);
    if (!h || !m || !s)
        return std::nullopt;
    return (*h * 60 + *m) * 60 + *s;
}

bool Program::设定唤醒() {
    const auto second = 指定秒数();
    if (时钟指定.period() == 0 || !second) {
        取消唤醒();
        保持唤醒(false);
        return true;
    }
    const std::int64_t now = platform().clock.localMillis();
    // The next instant the clock reads the set time; the second running now
    // has been compared already.
    const std::int64_t at = wakeAt(now, nextDue(now, *second));
    if (唤醒时刻_ == at)
        return true;
    // The machine stays awake for the alarm it was woken for, not for
    // another one.
    保持唤醒(false);
    return 请求唤醒(at);
}

// The next ring is where the local clock will read now plus the time left.
// Asked for once at the snooze, it is asked again only when that instant has
// moved, or when the lead has passed: a machine that goes to sleep after that
// (let go by its hold) is woken for the ring itself. A machine held awake for
// the alarm stays held: the snooze is the same alarm.
bool Program::设定稍后唤醒() {
    const std::int64_t now = platform().clock.localMillis();
    const std::int64_t at = wakeAt(now, now + 稍后剩余毫秒_);
    if (稍后唤醒请求_ && std::abs(at - *稍后唤醒请求_) < kSnoozeWakeDriftMs)
        return 唤醒时刻_.has_value();
    稍后唤醒请求_ = at;
    return 请求唤醒(at);
}

bool Program::请求唤醒(std::int64_t at) {
    if (platform().system.setWakeUp(at)) {
        唤醒时刻_ = at;
        return true;
    }
    // Whatever an earlier request set would now wake the machine for nothing.
    唤醒时刻_.reset();
    platform().system.clearWakeUp();
    return false;
}

void Program::取消唤醒() {
    if (!唤醒时刻_)
        return;
    唤醒时刻_.reset();
    platform().system.clearWakeUp();
}

void Program::保持唤醒(bool hold) {
    if (!hold)
        保持唤醒截止_.reset();
    if (hold == 保持唤醒_)
        return;
    保持唤醒_ = hold;
    platform().system.holdAwake(hold);
}

void Program::提示不能唤醒() {
    if (已提示不能唤醒_)
        return;
    已提示不能唤醒_ = true;
    platform().ui.balloon({.title = "Vemko提醒：",
                           .text = "系统不允许唤醒电脑：电脑睡眠时闹铃不会响。",
                           .icon = BalloonIcon::Warning,
                           .displayMs = 0});
}

// The clock is compared at once rather than up to a second later. When the
// machine resumes less than 2 minutes before the set time (woken for this
// alarm, or opened just before it), it is kept awake until the alarm has rung
// out, is stopped, or 5 minutes after the set time. The tick that fires the
// alarm may come before the notice (the wake-up was the set time itself, or
// the system was slow to resume): a notice that comes while an alarm rings,
// or shortly after a 指定 alarm fell due, keeps the machine awake as well,
// released as the other hold is. A snoozed alarm counts the sleep at once and
// is held by the same rules, its next ring taking the set time's place.
void Program::系统恢复() {
    if (停止睡过的倒计())
        return;
    const std::int64_t now = platform().clock.localMillis();
    if (时钟指定.period() != 0) {
        const auto second = 指定秒数();
        // The set time that is near: one passed by so little that the tick
        // below still fires it counts too.
        const std::optional<std::int64_t> due =
            second ? std::optional(nextDue(now - kLatestFiringS * 1000, *second)) : std::nullopt;
        const bool near = due && *due - now < kHoldBeforeMs;
        const std::optional<std::int64_t> wake = 唤醒时刻_;
        指定时钟周期();
        const bool fired = 时钟指定.period() == 0;
        if (near && (fired || 唤醒时刻_ == wake)) {
            保持唤醒(true);
            保持唤醒截止_ = *due + kHoldAfterMs;
        }
        return;
    }
    if (时钟稍后.period() != 0 && !稍后睡过()) {
        if (稍后剩余毫秒_ < kHoldBeforeMs) {
            保持唤醒(true);
            保持唤醒截止_ = now + 稍后剩余毫秒_ + kHoldAfterMs;
        }
        return;
    }
    // Rung at this resume, the snoozed alarm is held as one that fell due.
    const bool ringing = 时钟监视变量.period() != 0;
    const std::int64_t sinceFiring = 响起时刻_ ? now - *响起时刻_ : -1;
    if (ringing || (sinceFiring >= 0 && sinceFiring <= kResumeAfterFiringS * 1000)) {
        保持唤醒(true);
        // The firing of a 指定 alarm was its set time.
        保持唤醒截止_ = (响起时刻_ ? *响起时刻_ : now) + kHoldAfterMs;
    }
}

void Program::保持唤醒到期() {
    if (保持唤醒截止_ && platform().clock.localMillis() >= *保持唤醒截止_)
        保持唤醒(false);
}

bool Program::停止睡过的倒计() {
    if (时钟倒计.period() == 0)
        return false;
    const std::int64_t asleep = platform().clock.asleepMillis();
    const std::int64_t slept = asleep - 倒计睡眠基准_;
    倒计睡眠基准_ = asleep;
    if (slept <= kLongestCountdownSleepS * 1000 || !stopsMachine(action()))
        return false;
    // Powering off or suspending hours after the time the user meant would
    // catch them unawares.
    开始按钮单击();
    platform().ui.balloon({.title = "Vemko提醒：",
                           .text = "电脑睡眠过，倒计已经停止。",
                           .icon = BalloonIcon::Warning,
                           .displayMs = 0});
    return true;
}

void Program::窗口销毁() {
    取消唤醒();
    保持唤醒(false);
    冷却声音();
}

} // namespace vmkt
