// Sound output through the PulseAudio client library. The players of play()
// share one connection to the server and one thread of its own that serves
// their playback streams; the buttons' click has a second connection and
// thread, so that stopAll() never touches it. Nothing here waits for the
// server: a missing or frozen sound server cannot hold up the caller, and
// however many sounds are asked for meanwhile, the threads stay two.
#pragma once

#include "app/platform.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vmkt {

class PulseSoundOutput : public SoundOutput {
public:
    PulseSoundOutput();
    // Ends every sound at once, the click's too, and closes the connections.
    ~PulseSoundOutput() override;
    PulseSoundOutput(const PulseSoundOutput&) = delete;
    PulseSoundOutput& operator=(const PulseSoundOutput&) = delete;

    // Formats other than PCM unsigned 8-bit or signed 16-bit are ignored. The
    // samples must stay valid until the player has ended or the output is
    // destroyed. A rising player's gain is applied to what is handed to the
    // server, frame by frame as the server asks for them.
    void play(const WaveFormat& format, std::span<const std::uint8_t> samples, bool looped,
              Rise rise = {}) override;
    // Ends the players of play(); a click goes on.
    void stopAll() override;
    // The players' connection to the server is made ahead of an alarm's
    // sound, and closed again once the clock lets go and every player has
    // ended; a sound played meanwhile (or without a warm-up) finds it or
    // makes it, and it closes again when that sound has ended.
    void warmUp() override;
    void coolDown() override;
    // Whether the players' connection to the server is open or being made.
    bool connected() const;
    // Plays the click clip. A new click cuts off one still sounding; while the
    // previous click is still waiting for the server to start it, a new one
    // is skipped.
    void click() override;

    // Players of play() that have not ended: waiting for the server, sounding,
    // or stopped and not yet confirmed gone by the server.
    std::size_t livePlayers() const;
    // The same for the click: 0 once it has ended.
    std::size_t liveClicks() const;
    // How often the server ran out of samples of a stream of this output
    // while the stream still had samples to give: each is a gap in the sound.
    std::size_t underruns() const;

    // How many players may wait for the server to start them; a new one then
    // pushes out the one that has waited longest.
    static constexpr std::size_t kMaxWaiting = 8;

private:
    class Connection;
    std::unique_ptr<Connection> players_;
    std::unique_ptr<Connection> clicks_;
};

} // namespace vmkt
