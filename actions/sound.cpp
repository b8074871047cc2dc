#include "actions/sound.h"

#include "app/program.h"
#include "engine/conversions.h"

#include <cstring>

namespace vmkt {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool isId(const std::uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

} // namespace

std::optional<ParsedWave> 解析波形(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || !isId(bytes.data(), "RIFF") || !isId(bytes.data() + 8, "WAVE"))
        return std::nullopt;
    // The RIFF size may claim less than the buffer holds; never more is read.
    const std::uint64_t riffEnd = std::uint64_t{le32(bytes.data() + 4)} + 8;
    const std::uint64_t end = riffEnd < bytes.size() ? riffEnd : bytes.size();

    std::optional<WaveFormat> format;
    std::optional<std::span<const std::uint8_t>> samples;
    std::uint64_t offset = 12;
    while (offset + 8 <= end && !(format && samples)) {
        const std::uint8_t* header = bytes.data() + offset;
        const std::uint64_t size = le32(header + 4);
        const std::uint64_t body = offset + 8;
        if (size > end - body)
            return std::nullopt; // the chunk runs past the end of the file
        const std::uint8_t* p = bytes.data() + body;
        if (isId(header, "fmt ") && !format) {
            if (size < 16)
                return std::nullopt;
            WaveFormat f;
            f.formatTag = le16(p);
            f.channels = le16(p + 2);
            f.samplesPerSec = le32(p + 4);
            f.avgBytesPerSec = le32(p + 8);
            f.blockAlign = le16(p + 12);
            f.bitsPerSample = le16(p + 14);
            format = f;
        } else if (isId(header, "data") && !samples) {
            samples = bytes.subspan(static_cast<std::size_t>(body), static_cast<std::size_t>(size));
        }
        offset = body + size + (size & 1);
    }
    if (!format || !samples)
        return std::nullopt;

    // Only PCM that an output device takes: 8 or 16 bits, 1 to 8 channels,
    // a sensible rate and a block size that matches.
    const WaveFormat& f = *format;
    if (f.formatTag != 1 || f.channels < 1 || f.channels > 8 ||
        (f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.samplesPerSec < 1000 ||
        f.samplesPerSec > 192000 || f.blockAlign != f.channels * f.bitsPerSample / 8)
        return std::nullopt;
    const std::size_t whole = samples->size() - samples->size() % f.blockAlign;
    if (whole == 0)
        return std::nullopt;
    return ParsedWave{f, samples->first(whole)};
}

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
    const int action = 组合框声音.selection();
    const bool sound = action >= 0 && action <= 2;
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
        near = 稍后剩余秒数 > 0 && 稍后剩余秒数 <= kWarmUpLeadS;
    if (near) {
        if (!声音已预热_) {
            声音已预热_ = true;
            platform().sound.warmUp();
        }
    } else if (时钟监视变量.period() == 0) {
        冷却声音();
    }
}

void Program::冷却声音() {
    if (!声音已预热_)
        return;
    声音已预热_ = false;
    platform().sound.coolDown();
}

} // namespace vmkt
