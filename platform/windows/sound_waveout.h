// Sound output through the waveform audio API: every clip gets a player of
// its own, on a thread of its own, writing to the default output device in
// the clip's format. The buttons' click, the clip 点击声, goes through
// PlaySound, which plays one sound at a time.
#pragma once

#include "app/platform.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vmkt {

class WaveOutSoundOutput : public SoundOutput {
public:
    WaveOutSoundOutput();
    ~WaveOutSoundOutput() override;
    WaveOutSoundOutput(const WaveOutSoundOutput&) = delete;
    WaveOutSoundOutput& operator=(const WaveOutSoundOutput&) = delete;

    // A player whose thread cannot be started is not heard and not counted.
    void play(const WaveFormat& format, std::span<const std::uint8_t> samples,
              bool looped) override;
    void stopAll() override;
    void click() override;

    // Players that have not finished yet (finished ones are reaped here).
    int livePlayers();
    // How many players could open the output device so far.
    int playersOpened() const { return opened_.load(); }

protected:
    // Starts a player's thread; throws std::system_error when it cannot.
    virtual std::thread startThread(std::function<void()> body);

private:
    struct Player;
    static void run(Player& player, std::atomic<int>& opened);
    void reap();

    std::mutex mutex_;
    std::vector<std::unique_ptr<Player>> players_;
    std::atomic<int> opened_{0};
};

} // namespace vmkt
