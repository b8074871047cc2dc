#include "app/program.h"
#include "audio/wave.h"
#include "engine/conversions.h"

namespace vmkt {

void Program::播放片段(std::span<const std::uint8_t> clip, bool looped, bool rising) {
    if (const auto wave = 解析波形(clip))
        platform().sound.play(wave->format, wave->samples, looped, Rise{rising, 0});
}

void Program::停止全部声音() {
    platform().sound.stopAll();
}

namespace {

// The seconds from the second `now` up to the next second of the day `set`,
// 0 when it is now.
std::int64_t secondsUntil(std::int64_t now, std::int64_t set) {
    return floorMod(set - now, 86400);
}

} // namespace

// Called after every tick of a mode timer or of the snooze and at every
// start: whether the armed alarm falls due within kWarmUpLeadS seconds, by
// the rule its own tick follows (the countdown and the snooze by the time
// they count, 指定 and 整点 by the clock).
void Program::预热声音() {
    const bool sound = isSound(action());
    bool near = false;
    if (sound && 时钟倒计.period() != 0)
        near = 倒计剩余毫秒 > 0 && 倒计剩余毫秒 <= kWarmUpLeadS * 1000;
    if (sound && 时钟指定.period() != 0) {
        if (const auto set = 指定秒数()) {
            const std::int64_t now = floorDiv(platform().clock.localMillis(), 1000);
            near = secondsUntil(floorMod(now, 86400), *set) <= kWarmUpLeadS;
        }
    }
    if (sound && 时钟整点.period() != 0) {
        // The matching minute starts within the lead, or runs now.
        const std::int64_t now = floorMod(floorDiv(platform().clock.localMillis(), 1000), 86400);
        const std::int64_t m = 文本转整数(分1.text());
        if (分1.text() == 整数转文本(static_cast<std::int32_t>(m)) && m >= 0 && m < 60) {
            const std::int64_t next = floorMod(m * 60 - floorMod(now, 3600), 3600);
            near = next <= kWarmUpLeadS || floorMod(now, 3600) / 60 == m;
        }
    }
    // A snoozed alarm rings again when its count reaches 0.
    if (时钟稍后.period() != 0)
        near = snooze_.secondsLeft() > 0 && snooze_.secondsLeft() <= kWarmUpLeadS;
    if (near)
        warmUp_.warmUp();
    else if (时钟监视变量.period() == 0)
        warmUp_.coolDown();
}

} // namespace vmkt
