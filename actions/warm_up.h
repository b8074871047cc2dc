// The sound output readied in the seconds before an alarm's sound and let go
// again: whether it is ready, so that it is readied and let go once each.
// Program decides when (actions/sound.cpp); this touches the SoundOutput's
// warmUp and coolDown only.
#pragma once

#include "app/platform.h"

namespace vmkt {

class SoundWarmUp {
public:
    explicit SoundWarmUp(SoundOutput& sound) : sound_(sound) {}

    void warmUp() {
        if (warm_)
            return;
        warm_ = true;
        sound_.warmUp();
    }
    void coolDown() {
        if (!warm_)
            return;
        warm_ = false;
        sound_.coolDown();
    }

private:
    SoundOutput& sound_;
    bool warm_ = false;
};

} // namespace vmkt
