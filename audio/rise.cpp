/*
 * Applies a ring's rise to PCM frames in place. Each frame's time into the rise is the player's
 * risenMs plus the frame's index over the rate, and the header's constexpr rule maps that time to
 * a gain. A player that does not rise, or has a rate of 0, gets gain 1, and its samples are left
 * untouched.
 */
#include "audio/rise.h"

#include <cmath>

namespace vmkt {

namespace {

// E.g. risenMs 0 and frame 44100 at 22050 Hz give 2000 ms into the rise.
double msOf(const Rise& rise, std::uint64_t frame, std::uint32_t rate) {
    return static_cast<double>(rise.risenMs) +
           static_cast<double>(frame) * 1000.0 / static_cast<double>(rate);
}

} // namespace

double 渐强增益(const Rise& rise, std::uint64_t frame, std::uint32_t rate) {
    if (!rise.rising || rate == 0)
        return 1.0;
    return 渐强增益(msOf(rise, frame, rate));
}

bool 渐强已满(const Rise& rise, std::uint64_t frame, std::uint32_t rate) {
    return !rise.rising || rate == 0 || msOf(rise, frame, rate) >= k渐强毫秒;
}

void 施加渐强(std::span<std::uint8_t> pcm, const WaveFormat& format, const Rise& rise,
              std::uint64_t frame) {
    const std::uint32_t rate = format.samplesPerSec;
    const std::size_t bytes = format.bitsPerSample / 8u;
    const std::size_t frameBytes = std::size_t{format.channels} * bytes;
    // Returns at once when every frame from here on is at full level, and for sample sizes other
    // than 8 or 16 bits.
    if (渐强已满(rise, frame, rate) || frameBytes == 0 || (bytes != 1 && bytes != 2))
        return;
    // A trailing partial frame is left unscaled.
    for (std::size_t at = 0; at + frameBytes <= pcm.size(); at += frameBytes, ++frame) {
        const double gain = 渐强增益(rise, frame, rate);
        for (std::size_t i = at; i < at + frameBytes; i += bytes) {
            if (bytes == 1) {
                // 8-bit samples scale about their silence at 128: 228 at gain 0.1 becomes 128 + 10
                // = 138.
                const double v = (pcm[i] - 128) * gain;
                pcm[i] = static_cast<std::uint8_t>(128 + std::lround(v));
            } else {
                // Joins the two little-endian bytes and sign-extends them through int16.
                const auto s = static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8);
                const auto v =
                    static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * gain)));
                pcm[i] = static_cast<std::uint8_t>(v & 0xFF);
                pcm[i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
}

} // namespace vmkt
