// The Linux sound output on a sound server that speaks PulseAudio's protocol
// (PulseAudio, or PipeWire's pulse server), timed from outside: from play()
// to the new playback stream and to its first sample at the sink's monitor,
// and from stopAll() to the last sample there and to the stream's end; and
// how often the output's streams ran dry meanwhile (each a gap in the sound).
// Run it against a server with a null sink as its default sink.
//
//   vmkt-bench-sound [ROUNDS] [BUSY] [--row]   (default 10 rounds, 0 busy threads)
//
// BUSY threads spin beside the output all the while, as on a busy machine.
// With --row it prints one row of bench/run.sh's table of the servers side by
// side, in place of its own table.
#include "audio/clips.h"
#include "audio/wave.h"
#include "bench/pulse_watch.h"
#include "bench/sound_series.h"
#include "bench/sound_tone.h"
#include "platform/linux/sound_pulse.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using vmkt::bench::Events;
using vmkt::bench::leadMs;
using vmkt::bench::monotonicNs;
using vmkt::bench::PulseWatch;
using vmkt::bench::Series;
using vmkt::bench::sleepMs;
using vmkt::bench::Spinners;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool row = std::erase(args, "--row") > 0;
    const int rounds = args.size() > 0 ? std::atoi(args[0].c_str()) : 10;
    const int busy = args.size() > 1 ? std::atoi(args[1].c_str()) : 0;
    if (rounds <= 0 || busy < 0 || args.size() > 2) {
        std::fprintf(stderr, "usage: vmkt-bench-sound [ROUNDS] [BUSY] [--row]\n");
        return 2;
    }
    // Whatever the server answers, the busy threads end with the program.
    const Spinners spinners(busy);
    Events events;
    PulseWatch watch;
    if (!startWatching(watch, events, "vmkt-bench-sound"))
        return 1;
    sleepMs(300);

    vmkt::PulseSoundOutput sound;
    const std::vector<std::uint8_t> steady = vmkt::bench::steadyTone();
    const auto clip = vmkt::解析波形(vmkt::铃声0);
    if (!clip) {
        std::fprintf(stderr, "vmkt-bench-sound: the clip does not parse\n");
        return 1;
    }
    const double clipLead = leadMs(*clip);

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
    const std::string server = watch.serverName();
    watch.stop();

    if (row) {
        // PipeWire's pulse server answers 0 for a sink's latency.
        char latency[32] = "not reported";
        if (latencyUs > 0)
            std::snprintf(latency, sizeof latency, "%.1f ms", static_cast<double>(latencyUs) / 1e3);
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %zu | %s |\n", server.c_str(),
                    busy == 0 ? "idle" : (std::to_string(busy) + " busy threads").c_str(),
                    toStream.cell(0).c_str(), toSound.cell(30).c_str(), clipSound.cell(30).c_str(),
                    toSilence.cell(30).c_str(), toEnd.cell(0).c_str(), sound.underruns(), latency);
        return 0;
    }
    std::printf("Server: %s.\n", server.c_str());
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
