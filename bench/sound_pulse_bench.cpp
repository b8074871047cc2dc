// The Linux sound output on a PulseAudio server, timed from outside: from
// play() to the new playback stream and to its first sample at the sink's
// monitor, and from stopAll() to the last sample there and to the stream's
// end; and how often the output's streams ran dry meanwhile (each a gap in the
// sound). Run it against a server with a null sink as its default sink.
//
//   vmkt-bench-sound [ROUNDS] [BUSY]     (default 10 rounds, 0 busy threads)
//
// BUSY threads spin beside the output all the while, as on a busy machine.
#include "actions/clips.h"
#include "actions/sound.h"
#include "bench/pulse_watch.h"
#include "bench/sound_series.h"
#include "bench/sound_tone.h"
#include "platform/linux/sound_pulse.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using vmkt::bench::Events;
using vmkt::bench::monotonicNs;
using vmkt::bench::PulseWatch;
using vmkt::bench::Series;
using vmkt::bench::sleepMs;

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int busy = argc > 2 ? std::atoi(argv[2]) : 0;
    if (rounds <= 0 || busy < 0) {
        std::fprintf(stderr, "usage: vmkt-bench-sound [ROUNDS] [BUSY]\n");
        return 2;
    }
    std::atomic<bool> spinning{true};
    std::vector<std::thread> spinners;
    for (int i = 0; i < busy; ++i)
        spinners.emplace_back([&spinning] {
            while (spinning.load(std::memory_order_relaxed)) {
            }
        });
    Events events;
    PulseWatch watch;
    watch.onEvent = [&](const PulseWatch::Event& e) {
        events.push(e);
    };
    std::string error;
    if (!watch.start(error)) {
        std::fprintf(stderr, "vmkt-bench-sound: no sound server: %s\n", error.c_str());
        return 1;
    }
    sleepMs(300);

    vmkt::PulseSoundOutput sound;
    const std::vector<std::uint8_t> steady = vmkt::bench::steadyTone();
    const auto clip = vmkt::解析波形(vmkt::铃声0);
    if (!clip) {
        std::fprintf(stderr, "vmkt-bench-sound: the clip does not parse\n");
        return 1;
    }
    const double clipLead = vmkt::bench::leadMs(*clip);

    Series toStream{"play() → new playback stream", "", {}, 0};
    Series toSound{"play() → first sample at the monitor", "≤ 30 ms", {}, 0};
    Series clipSound{
        "play(铃声0) → its first sound at the monitor, lead taken off", "≤ 30 ms", {}, 0};
    Series toSilence{"stopAll() → last sample at the monitor", "≤ 30 ms", {}, 0};
    Series toEnd{"stopAll() → playback stream removed", "", {}, 0};
    std::int64_t latencyUs = -1;
    for (int r = 0; r < rounds; ++r) {
        const bool useClip = r % 2 == 1;
        events.clear();
        const std::int64_t played = monotonicNs();
        if (useClip)
            sound.play(clip->format, clip->samples, true);
        else
            sound.play(vmkt::bench::steadyToneFormat(), steady, true);
        const auto stream = events.first(PulseWatch::Kind::NewInput, 2000);
        const auto on = events.first(PulseWatch::Kind::SoundOn, 2000);
        if (useClip) {
            clipSound.add(on, played, clipLead);
        } else {
            toStream.add(stream, played);
            toSound.add(on, played);
        }
        sleepMs(400);
        if (latencyUs < 0)
            latencyUs = watch.sinkLatencyUs();
        if (useClip) {
            // The clip has pauses of its own: only the tone times the stop.
            sound.stopAll();
            events.first(PulseWatch::Kind::RemovedInput, 2000);
            sleepMs(200);
            continue;
        }
        events.clear();
        const std::int64_t stopped = monotonicNs();
        sound.stopAll();
        toSilence.add(events.first(PulseWatch::Kind::SoundOff, 2000), stopped);
        toEnd.add(events.first(PulseWatch::Kind::RemovedInput, 2000), stopped);
        sleepMs(200);
    }
    watch.stop();
    spinning = false;
    for (std::thread& t : spinners)
        t.join();

    std::printf("Sound through PulseSoundOutput on a null sink, %d rounds (tone and clip "
                "alternately), %d busy threads beside it; the sink's configured latency while "
                "recorded: %.1f ms; 铃声0 begins with %.1f ms of silence; the streams ran dry "
                "%zu times\n\n",
                rounds, busy, static_cast<double>(latencyUs) / 1000.0, clipLead, sound.underruns());
    std::printf("| from → to | rounds | median | mean | max | target | |\n"
                "|---|---:|---:|---:|---:|---|---|\n");
    toStream.print(0);
    toSound.print(30);
    clipSound.print(30);
    toSilence.print(30);
    toEnd.print(0);
    return 0;
}
