// Sound output through the waveform audio API: every clip gets a player of
// its own, on a thread of its own, writing to the default output device in
// the clip's format. A player keeps a good part of a second of its sound
// queued at the device, so that its thread may go unscheduled for a while (a
// busy machine) without a gap in the sound; a stop drops the queue at once.
// The buttons' click, the clip 点击声, goes through PlaySound, which plays one
// sound at a time.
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
    // A player queues its sound in blocks of about kBlockMs and keeps
    // kQueuedBlocks of them at the device; it refills each as it is played.
    // When a block has played out, the two still queued carry 400 ms of
    // sound: a player's thread held up that long leaves no gap. Each block
    // played wakes the thread once, so few long blocks cost less than many
    // short ones while a sound loops; a stop drops the whole queue at once
    // whatever its blocks' length.
    static constexpr int kBlockMs = 200;
    static constexpr int kQueuedBlocks = 3;

    // Other blocks than these are for measuring the queue.
    explicit WaveOutSoundOutput(int queuedBlocks = kQueuedBlocks, int blockMs = kBlockMs);
    ~WaveOutSoundOutput() override;
    WaveOutSoundOutput(const WaveOutSoundOutput&) = delete;
    WaveOutSoundOutput& operator=(const WaveOutSoundOutput&) = delete;

    // A player whose thread cannot be started is not heard and not counted.
    // A rising player's gain is applied to each block as it is filled.
    void play(const WaveFormat& format, std::span<const std::uint8_t> samples, bool looped,
              Rise rise = {}) override;
    void stopAll() override;
    void click() override;
    // Sets up the waveform API (its drivers and the way to the sound server)
    // on a thread of its own, and keeps a device open that plays nothing, so
    // that the API stays set up until the alarm's sound; coolDown closes that
    // device again. It also starts the thread of the next player, waiting,
    // so that the alarm's sound does not wait for a thread to be made; the
    // cool-down ends it if no sound took it.
    void warmUp() override;
    void coolDown() override;
    // Whether a device is kept open by the warm-up, once it has finished.
    bool keepsDevice();

    // Players that have not finished yet (finished ones are reaped here).
    int livePlayers();
    // How many players could open the output device so far.
    int playersOpened() const { return opened_.load(); }
    // How often a player found every block it had queued played out while
    // its sound went on: each time the device ran dry, a gap in the sound.
    int underruns() const { return underruns_.load(); }

protected:
    // Starts a player's thread; throws std::system_error when it cannot.
    virtual std::thread startThread(std::function<void()> body);

private:
    struct Player;
    void run(Player& player);
    void reap();

    const int queuedBlocks_;
    const int blockMs_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Player>> players_;
    std::atomic<int> opened_{0};
    std::atomic<int> underruns_{0};
    void endSpare();

    std::thread warming_;
    // The waiting thread of the next player (warmUp), woken by spareGo_ with
    // the player in spareFor_, or with none to end.
    std::thread spare_;
    void* spareGo_ = nullptr; // an event
    std::atomic<Player*> spareFor_{nullptr};
    void* keeper_ = nullptr; // the device kept open, written by warming_
};

} // namespace vmkt
