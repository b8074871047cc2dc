// The 指定 alarm and a machine that sleeps: while the alarm is armed, the
// system is asked to wake the machine shortly before the set time, and a
// resume compares the clock at once. What happens to an alarm whose second
// passed during the sleep is decided by the tick (mode_timers.cpp). A snoozed
// alarm's next ring wakes the machine by the same rule (snooze.cpp).
#include "app/program.h"
#include "engine/conversions.h"

namespace vmkt {

namespace {

constexpr std::int64_t kDayMs = 86400000;
// A resume this close to the set time (or later) is for the alarm: the
// machine is kept awake for it.
constexpr std::int64_t kHoldBeforeMs = 120000;
// The machine is let go at the latest this long after the set time.
constexpr std::int64_t kHoldAfterMs = 300000;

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
        wake_.cancel();
        wake_.hold(false);
        return true;
    }
    const std::int64_t now = platform().clock.localMillis();
    // The next instant the clock reads the set time; the second running now
    // has been compared already.
    const std::int64_t at = wakeInstant(now, nextDue(now, *second));
    if (wake_.wakeAt() == at)
        return true;
    // The machine stays awake for the alarm it was woken for, not for
    // another one.
    wake_.hold(false);
    return wake_.request(at);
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
        const std::optional<std::int64_t> wake = wake_.wakeAt();
        指定时钟周期();
        const bool fired = 时钟指定.period() == 0;
        if (near && (fired || wake_.wakeAt() == wake))
            wake_.holdUntil(*due + kHoldAfterMs);
        return;
    }
    if (时钟稍后.period() != 0 && !稍后睡过()) {
        if (snooze_.leftMs() < kHoldBeforeMs)
            wake_.holdUntil(now + snooze_.leftMs() + kHoldAfterMs);
        return;
    }
    // Rung at this resume, the snoozed alarm is held as one that fell due.
    const bool ringing = 时钟监视变量.period() != 0;
    const std::int64_t sinceFiring = 响起时刻_ ? now - *响起时刻_ : -1;
    // The firing of a 指定 alarm was its set time.
    if (ringing || (sinceFiring >= 0 && sinceFiring <= kResumeAfterFiringS * 1000))
        wake_.holdUntil((响起时刻_ ? *响起时刻_ : now) + kHoldAfterMs);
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
    wake_.cancel();
    wake_.hold(false);
    warmUp_.coolDown();
}

} // namespace vmkt
