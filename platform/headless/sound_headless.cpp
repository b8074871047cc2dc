/*
 * Records sound players against an injected virtual clock: play works out each player's end from
 * its byte rate, remembers it as the last one and keeps it while it may still sound; sounding
 * drops the players whose end has passed.
 */
#include "platform/headless/sound_headless.h"

#include <limits>

namespace vmkt {

HeadlessSound::HeadlessSound(std::function<std::int64_t()> now) : now_(std::move(now)) {}

void HeadlessSound::play(const WaveFormat& format, std::span<const std::uint8_t> samples,
                         bool looped, Rise rise) {
    const std::int64_t start = now_();
    Player p{format, samples, looped, rise, start, start};
    if (!missing_) {
        // A zero byte rate counts as one byte a second so the division never fails; 8001 bytes at
        // 16000 bytes a second round up to 501 ms.
        const std::uint64_t bytesPerSecond =
            format.avgBytesPerSec ? format.avgBytesPerSec : std::uint64_t{1};
        // Rounded up: a player sounds until its last sample has been played.
        const auto lengthMs = static_cast<std::int64_t>(
            (samples.size() * 1000 + bytesPerSecond - 1) / bytesPerSecond);
        p.endMs = looped ? std::numeric_limits<std::int64_t>::max() : start + lengthMs;
    }
    ++plays_;
    last_ = p;
    sounding(); // forget the ones that have ended
    // With the device missing, endMs stays at start, so the player is counted and remembered but
    // never becomes live.
    if (p.endMs > start)
        live_.push_back(p);
}

void HeadlessSound::stopAll() {
    live_.clear();
}

int HeadlessSound::sounding() const {
    const std::int64_t now = now_();
    std::erase_if(live_, [now](const Player& p) { return p.endMs <= now; });
    return static_cast<int>(live_.size());
}

} // namespace vmkt
