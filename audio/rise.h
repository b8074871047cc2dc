// 铃声渐强: a ring that starts softly. A rising player starts at a tenth of
// its samples' amplitude and grows linearly to full amplitude over its first
// 30 seconds of sound; from then on it plays at full level. Both programs'
// sound outputs apply this gain to the samples they hand the device.
#pragma once

#include "audio/format.h"

#include <cstdint>
#include <span>

namespace vmkt {

inline constexpr double k渐强起始增益 = 0.1;
inline constexpr double k渐强毫秒 = 30000.0;

// The gain `ms` milliseconds into a rise.
constexpr double 渐强增益(double ms) {
    if (ms <= 0)
        return k渐强起始增益;
    if (ms >= k渐强毫秒)
        return 1.0;
    return k渐强起始增益 + (1.0 - k渐强起始增益) * ms / k渐强毫秒;
}

// The gain of a player's frame `frame` (counted from its first) at `rate`
// frames a second: 1 for a player that does not rise.
double 渐强增益(const Rise& rise, std::uint64_t frame, std::uint32_t rate);

// Whether the frames from `frame` on are all at full level.
bool 渐强已满(const Rise& rise, std::uint64_t frame, std::uint32_t rate);

// Scales PCM samples in place by the gain of each frame: 8-bit samples are
// unsigned with silence at 128, 16-bit ones signed little-endian. `frame` is
// the number of frames the player has handed over before these.
void 施加渐强(std::span<std::uint8_t> pcm, const WaveFormat& format, const Rise& rise,
              std::uint64_t frame);

} // namespace vmkt
