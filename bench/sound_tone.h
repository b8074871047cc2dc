// What the sound benchmarks play beside the clips: a steady tone in the
// clips' own format, and how long a clip stays silent before its first sound.
#pragma once

#include "audio/wave.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vmkt::bench {

// A steady tone in the clips' own format (PCM mono 22050 Hz unsigned 8-bit),
// loud from its first sample to its last: a second of 441 Hz, a whole number
// of periods, so that it loops without a seam.
inline std::vector<std::uint8_t> steadyTone() {
    std::vector<std::uint8_t> out(22050);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double v = std::sin(2 * std::numbers::pi * 441.0 * static_cast<double>(i) / 22050.0 +
                                  std::numbers::pi / 2);
        out[i] = static_cast<std::uint8_t>(128 + std::lround(60 * v));
    }
    return out;
}

inline WaveFormat steadyToneFormat() {
    WaveFormat f;
    f.formatTag = 1;
    f.channels = 1;
    f.samplesPerSec = 22050;
    f.avgBytesPerSec = 22050;
    f.blockAlign = 1;
    f.bitsPerSample = 8;
    return f;
}

// The silent frames a clip begins with: its first sound comes that much after
// its first sample.
inline double leadMs(const ParsedWave& wave) {
    const std::uint8_t silence = wave.format.bitsPerSample == 8 ? 0x80 : 0;
    std::size_t i = 0;
    while (i < wave.samples.size() && wave.samples[i] == silence)
        ++i;
    return static_cast<double>(i / wave.format.blockAlign) * 1000.0 / wave.format.samplesPerSec;
}

} // namespace vmkt::bench
