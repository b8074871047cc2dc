// What a sound output is handed with a clip's samples: their wave format and
// how loud the player is over time. Plain data, shared by the core, which
// reads the clips, and by the sound outputs, which play them.
#pragma once

#include <cstdint>

namespace vmkt {

// The wave format of a clip, as its "fmt " chunk gives it.
struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

// How loud a player is over time. A rising one starts at a tenth of its
// samples' amplitude and grows to full over its first seconds of sound, by
// the rule of audio/rise.h; `risenMs` starts it that far into the rise, as
// if it had sounded that long already. The output applies the gain to the
// samples it hands the device, so the system's and the user's volume stay as
// they are.
struct Rise {
    bool rising = false;
    std::int64_t risenMs = 0;
};

} // namespace vmkt
