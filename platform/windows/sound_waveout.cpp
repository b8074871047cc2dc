#include "platform/windows/sound_waveout.h"

#include "audio/clips.h"
#include "audio/rise.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace vmkt {

struct WaveOutSoundOutput::Player {
    WaveFormat format;
    std::span<const std::uint8_t> samples;
    bool looped = false;
    Rise rise;
    // Set by stopAll; it wakes the player's thread at once.
    HANDLE stop = nullptr;
    std::atomic<bool> done{false};
    std::thread thread;

    ~Player() {
        if (stop)
            CloseHandle(stop);
    }
};

namespace {

class Output {
public:
    Output(HWAVEOUT device, HANDLE wake, int blocks)
        : device_(device), wake_(wake), headers_(blocks), blocks_(blocks) {}
    ~Output() {
        // Drops everything queued, so a stopped sound ends at once.
        waveOutReset(device_);
        for (WAVEHDR& h : headers_)
            if (h.dwFlags & WHDR_PREPARED)
                waveOutUnprepareHeader(device_, &h, sizeof h);
        waveOutClose(device_);
        CloseHandle(wake_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    HWAVEOUT device_;
    HANDLE wake_;
    std::vector<WAVEHDR> headers_;
    std::vector<std::vector<std::uint8_t>> blocks_;
};

} // namespace

WaveOutSoundOutput::WaveOutSoundOutput(int queuedBlocks, int blockMs)
    : queuedBlocks_(std::max(queuedBlocks, 2)), blockMs_(std::max(blockMs, 10)) {}

WaveOutSoundOutput::~WaveOutSoundOutput() {
    stopAll();
    std::lock_guard lock(mutex_);
    endSpare();
    if (spareGo_)
        CloseHandle(spareGo_);
    if (warming_.joinable())
        warming_.join();
    if (keeper_)
        waveOutClose(static_cast<HWAVEOUT>(keeper_));
    for (auto& p : players_)
        if (p->thread.joinable())
            p->thread.join();
    players_.clear();
}

void WaveOutSoundOutput::play(const WaveFormat& format, std::span<const std::uint8_t> samples,
                              bool looped, Rise rise) {
    reap();
    auto player = std::make_unique<Player>();
    player->format = format;
    player->samples = samples;
    player->looped = looped;
    player->rise = rise;
    player->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!player->stop)
        return;
    Player& p = *player;
    {
        std::lock_guard lock(mutex_);
        players_.push_back(std::move(player));
        // The thread the warm-up made ready takes the player at once.
        if (spare_.joinable()) {
            spareFor_ = &p;
            p.thread = std::move(spare_);
            SetEvent(spareGo_);
            return;
        }
    }
    try {
        p.thread = startThread([&p, this] { run(p); });
    } catch (const std::system_error&) {
        // No thread, no sound; the player goes again so that it is not
        // counted as live for ever.
        std::lock_guard lock(mutex_);
        std::erase_if(players_, [&p](const auto& q) { return q.get() == &p; });
    }
}

std::thread WaveOutSoundOutput::startThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

void WaveOutSoundOutput::stopAll() {
    std::lock_guard lock(mutex_);
    for (auto& p : players_)
        SetEvent(p->stop);
}

int WaveOutSoundOutput::livePlayers() {
    reap();
    std::lock_guard lock(mutex_);
    return static_cast<int>(players_.size());
}

// Joins the threads of players that have finished; a finished thread is about
// to return, so the join takes no time.
void WaveOutSoundOutput::reap() {
    std::vector<std::unique_ptr<Player>> finished;
    {
        std::lock_guard lock(mutex_);
        auto keep = std::stable_partition(players_.begin(), players_.end(),
                                          [](const auto& p) { return !p->done.load(); });
        for (auto it = keep; it != players_.end(); ++it)
            finished.push_back(std::move(*it));
        players_.erase(keep, players_.end());
    }
    for (auto& p : finished)
        if (p->thread.joinable())
            p->thread.join();
}

void WaveOutSoundOutput::run(Player& p) {
    struct Done {
        Player& p;
        ~Done() { p.done = true; }
    } done{p};

    // The clip's own format; a device that does not take it leaves the clip
    // unheard.
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = p.format.formatTag;
    wfx.nChannels = p.format.channels;
    wfx.nSamplesPerSec = p.format.samplesPerSec;
    wfx.nAvgBytesPerSec = p.format.avgBytesPerSec;
    wfx.nBlockAlign = p.format.blockAlign;
    wfx.wBitsPerSample = p.format.bitsPerSample;
    wfx.cbSize = 0;
    if (p.samples.empty() || wfx.nBlockAlign == 0)
        return;

    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wake)
        return;
    HWAVEOUT device = nullptr;
    // No device (or none that takes this format) means the clip is not heard.
    if (waveOutOpen(&device, WAVE_MAPPER, &wfx, reinterpret_cast<DWORD_PTR>(wake), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        CloseHandle(wake);
        return;
    }
    ++opened_;
    Output out(device, wake, queuedBlocks_);

    const std::size_t frame = wfx.nBlockAlign;
    std::size_t blockBytes =
        std::size_t{wfx.nSamplesPerSec} * static_cast<std::size_t>(blockMs_) / 1000 * frame;
    if (blockBytes == 0)
        blockBytes = frame;
    std::size_t position = 0;
    std::uint64_t frames = 0; // queued so far
    bool finished = false;    // the last pass has been queued in full

    // Fills one block from the current position, wrapping round for a loop,
    // and scales it by the gain of a rising player.
    auto fill = [&](std::size_t i) {
        std::vector<std::uint8_t>& b = out.blocks_[i];
        b.resize(blockBytes);
        std::size_t filled = 0;
        while (filled < blockBytes && !finished) {
            const std::size_t take = std::min(blockBytes - filled, p.samples.size() - position);
            std::memcpy(b.data() + filled, p.samples.data() + position, take);
            filled += take;
            position += take;
            if (position == p.samples.size()) {
                position = 0;
                finished = !p.looped;
            }
        }
        b.resize(filled);
        施加渐强(b, p.format, p.rise, frames);
        frames += filled / frame;
        return filled > 0;
    };
    auto queue = [&](std::size_t i) {
        WAVEHDR& h = out.headers_[i];
        if (h.dwFlags & WHDR_PREPARED)
            waveOutUnprepareHeader(device, &h, sizeof h);
        h = WAVEHDR{};
        if (!fill(i))
            return false;
        h.lpData = reinterpret_cast<LPSTR>(out.blocks_[i].data());
        h.dwBufferLength = static_cast<DWORD>(out.blocks_[i].size());
        if (waveOutPrepareHeader(device, &h, sizeof h) != MMSYSERR_NOERROR)
            return false;
        return waveOutWrite(device, &h, sizeof h) == MMSYSERR_NOERROR;
    };

    // Each block is filled as it is queued, so the device plays the sound in
    // order whichever block comes back first.
    const std::size_t blocks = out.headers_.size();
    std::vector<bool> queued(blocks);
    std::size_t pending = 0; // blocks at the device
    for (std::size_t i = 0; i < blocks; ++i) {
        queued[i] = queue(i);
        pending += queued[i] ? 1 : 0;
    }
    const HANDLE events[] = {p.stop, wake};
    while (pending > 0) {
        // A block played out signals `wake`; the time-out only guards
        // against a signal lost.
        if (WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(blockMs_ * 2)) ==
            WAIT_OBJECT_0)
            break;
        std::size_t played = 0;
        for (std::size_t i = 0; i < blocks; ++i)
            played += queued[i] && (out.headers_[i].dwFlags & WHDR_DONE);
        // The device has nothing left while there is more to play: it ran
        // dry, and the listener hears a gap.
        if (played == pending && !finished)
            ++underruns_;
        for (std::size_t i = 0; i < blocks; ++i)
            if (queued[i] && (out.headers_[i].dwFlags & WHDR_DONE)) {
                queued[i] = queue(i);
                pending -= queued[i] ? 0 : 1;
            }
    }
    // Output's destructor resets the device, which ends a stopped sound at
    // once, and closes it.
}

// Wine loads the sound drivers, connects to the sound server and starts a
// thread of its own for the devices on the first call into the waveform API,
// and ends that thread again whenever no device is open: each sound would
// then start it anew, which takes longer than the rest of opening a device.
// A device opened here and never written to keeps it (the sound server sees
// a playback stream that stays paused) from a few seconds before an alarm
// until it has rung out; each sound still opens a device of its own, in its
// own format.
void WaveOutSoundOutput::warmUp() {
    std::lock_guard lock(mutex_);
    // Under way, or done (keeper_ is read only once its thread has joined).
    if (warming_.joinable() || keeper_)
        return;
    try {
        warming_ = startThread([this] {
            WAVEFORMATEX wfx{};
            wfx.wFormatTag = WAVE_FORMAT_PCM;
            wfx.nChannels = 1;
            wfx.nSamplesPerSec = 8000;
            wfx.wBitsPerSample = 8;
            wfx.nBlockAlign = 1;
            wfx.nAvgBytesPerSec = 8000;
            HWAVEOUT device = nullptr;
            if (waveOutOpen(&device, WAVE_MAPPER, &wfx, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR)
                keeper_ = device;
        });
    } catch (const std::system_error&) {
        // Not warmed: the first sound sets the API up itself.
    }
    if (spare_.joinable())
        return;
    if (!spareGo_)
        spareGo_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!spareGo_)
        return;
    spareFor_ = nullptr;
    try {
        spare_ = startThread([this] {
            WaitForSingleObject(spareGo_, INFINITE);
            if (Player* p = spareFor_.load())
                run(*p);
        });
    } catch (const std::system_error&) {
        // No thread waiting: the sound makes its own.
    }
}

// With mutex_ held: ends the waiting thread that no sound took.
void WaveOutSoundOutput::endSpare() {
    if (!spare_.joinable())
        return;
    spareFor_ = nullptr;
    SetEvent(spareGo_);
    spare_.join();
}

void WaveOutSoundOutput::coolDown() {
    std::lock_guard lock(mutex_);
    endSpare();
    if (warming_.joinable())
        warming_.join();
    if (keeper_)
        waveOutClose(static_cast<HWAVEOUT>(keeper_));
    keeper_ = nullptr;
}

bool WaveOutSoundOutput::keepsDevice() {
    std::lock_guard lock(mutex_);
    if (warming_.joinable())
        warming_.join();
    // A finished warm-up leaves a joined thread: the next one may start.
    return keeper_ != nullptr;
}

// Asynchronous and from memory (the clip is constant data, so it outlives the
// sound): a new click cuts off one still playing, and a busy device gives up
// at once.
void WaveOutSoundOutput::click() {
    PlaySoundW(reinterpret_cast<LPCWSTR>(点击声.data()), nullptr,
               SND_MEMORY | SND_ASYNC | SND_NOWAIT | SND_NODEFAULT);
}

} // namespace vmkt
