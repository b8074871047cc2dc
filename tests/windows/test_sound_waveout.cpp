// The waveOut players: each on a thread of its own, looping until stopped,
// stopAll returning at once. The looped clip really keeps playing until it is
// stopped; a player whose device does not open (here: a format the device
// does not know) ends at once and nothing hangs. The click is checked by ear: the
// default recording device of the test's sound server is the monitor of its
// silent output, so what is played can be recorded.
//
// That a new click cuts off one still sounding is PlaySound's own rule and is
// not checked here: under Wine on a busy machine a click may come out late or
// lose its beginning, so the recording of two quick clicks cannot tell a cut
// from a click that never started.
#include "actions/clips.h"
#include "actions/sound.h"
#include "platform/windows/sound_waveout.h"
#include "tests/skip_unless_ci.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

namespace vmkt {
namespace {

// Waits until the output has no live player, for at most the given time.
bool allEnd(WaveOutSoundOutput& out, DWORD ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    while (out.livePlayers() > 0) {
        if (GetTickCount64() > until)
            return false;
        Sleep(10);
    }
    return true;
}

bool haveDevice() {
    return waveOutGetNumDevs() > 0;
}

TEST(WaveOutSoundOutput, LoopedPlayersSoundUntilStopped) {
    if (!haveDevice())
        VMKT_SKIP_UNLESS_CI("no output device");
    const auto wave = 解析波形(铃声0);
    ASSERT_TRUE(wave);
    WaveOutSoundOutput out;
    out.play(wave->format, wave->samples, true);
    out.play(wave->format, wave->samples, true);
    // Three clip lengths later both loops are still sounding.
    Sleep(3000);
    EXPECT_EQ(out.playersOpened(), 2);
    EXPECT_EQ(out.livePlayers(), 2);
    out.stopAll();
    EXPECT_TRUE(allEnd(out, 10000));
}

TEST(WaveOutSoundOutput, APlayerNotLoopedEndsByItself) {
    const auto wave = 解析波形(铃声1);
    ASSERT_TRUE(wave);
    WaveOutSoundOutput out;
    out.play(wave->format, wave->samples, false);
    EXPECT_TRUE(allEnd(out, 10000));
    // A player that finished is reaped, and the output takes new ones.
    out.play(wave->format, wave->samples, false);
    out.stopAll();
    EXPECT_TRUE(allEnd(out, 10000));
}

// An output on which no thread can be started, as when the process has run
// out of them.
class NoThreads : public WaveOutSoundOutput {
protected:
    std::thread startThread(std::function<void()>) override {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
};

TEST(WaveOutSoundOutput, APlayerWhoseThreadCannotStartIsNotCounted) {
    const auto wave = 解析波形(铃声0);
    ASSERT_TRUE(wave);
    NoThreads out;
    EXPECT_NO_THROW(out.play(wave->format, wave->samples, true));
    EXPECT_EQ(out.livePlayers(), 0);
    EXPECT_EQ(out.playersOpened(), 0);
}

// The device is opened in the format the clip gives, tag included: the same
// samples open it as PCM and do not under a tag it does not know.
TEST(WaveOutSoundOutput, TheDeviceIsOpenedWithTheClipsFormatTag) {
    if (!haveDevice())
        VMKT_SKIP_UNLESS_CI("no output device");
    const auto wave = 解析波形(铃声1);
    ASSERT_TRUE(wave);
    WaveFormat unknown = wave->format;
    unknown.formatTag = 0x7A7A;
    WaveOutSoundOutput out;
    out.play(wave->format, wave->samples, false);
    out.play(unknown, wave->samples, false);
    EXPECT_TRUE(allEnd(out, 10000));
    EXPECT_EQ(out.playersOpened(), 1);
}

// Records the default recording device, 22050 Hz mono 16-bit, into memory.
class Recorder {
public:
    Recorder() {
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = WAVE_FORMAT_PCM;
        wfx.nChannels = 1;
        wfx.nSamplesPerSec = 22050;
        wfx.wBitsPerSample = 16;
        wfx.nBlockAlign = 2;
        wfx.nAvgBytesPerSec = 44100;
        wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (waveInOpen(&device_, WAVE_MAPPER, &wfx, reinterpret_cast<DWORD_PTR>(wake_), 0,
                       CALLBACK_EVENT) != MMSYSERR_NOERROR) {
            device_ = nullptr;
            return;
        }
        for (std::size_t i = 0; i < kBuffers; ++i) {
            blocks_[i].resize(1102);
            queue(i);
        }
        waveInStart(device_);
    }
    ~Recorder() {
        if (device_) {
            waveInReset(device_);
            for (WAVEHDR& h : headers_)
                waveInUnprepareHeader(device_, &h, sizeof h);
            waveInClose(device_);
        }
        CloseHandle(wake_);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool open() const { return device_ != nullptr; }

    // Collects what has been recorded until `ms` milliseconds more have come in.
    void record(DWORD ms) {
        const std::size_t target = samples_.size() + ms * 22050 / 1000;
        const ULONGLONG until = GetTickCount64() + ms + 10000;
        while (samples_.size() < target && GetTickCount64() < until) {
            WaitForSingleObject(wake_, 50);
            for (std::size_t i = 0; i < kBuffers; ++i) {
                WAVEHDR& h = headers_[i];
                if (!(h.dwFlags & WHDR_DONE))
                    continue;
                const auto* s = reinterpret_cast<const std::int16_t*>(h.lpData);
                for (DWORD k = 0; k < h.dwBytesRecorded / 2; ++k)
                    samples_.push_back(s[k] / 32768.0);
                waveInUnprepareHeader(device_, &h, sizeof h);
                queue(i);
            }
        }
    }

    const std::vector<double>& samples() const { return samples_; }

private:
    static constexpr std::size_t kBuffers = 8;

    void queue(std::size_t i) {
        WAVEHDR& h = headers_[i];
        h = WAVEHDR{};
        h.lpData = reinterpret_cast<LPSTR>(blocks_[i].data());
        h.dwBufferLength = static_cast<DWORD>(blocks_[i].size() * sizeof(std::int16_t));
        waveInPrepareHeader(device_, &h, sizeof h);
        waveInAddBuffer(device_, &h, sizeof h);
    }

    HWAVEIN device_ = nullptr;
    HANDLE wake_ = nullptr;
    WAVEHDR headers_[kBuffers]{};
    std::vector<std::int16_t> blocks_[kBuffers];
    std::vector<double> samples_;
};

// The click clip's left channel, -1..1.
std::vector<double> clickSignal() {
    std::vector<double> out;
    const auto wave = 解析波形(点击声);
    if (!wave)
        return out;
    for (std::size_t i = 0; i + 4 <= wave->samples.size(); i += 4)
        out.push_back(static_cast<std::int16_t>(wave->samples[i] | wave->samples[i + 1] << 8) /
                      32768.0);
    return out;
}

// The best normalised correlation of the reference anywhere in x.
double bestMatch(const std::vector<double>& x, const std::vector<double>& ref) {
    double refEnergy = 0;
    for (double v : ref)
        refEnergy += v * v;
    double best = 0;
    for (std::size_t lag = 0; lag + ref.size() <= x.size(); ++lag) {
        double dot = 0, energy = 0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            dot += x[lag + i] * ref[i];
            energy += x[lag + i] * x[lag + i];
        }
        if (energy > 0)
            best = std::max(best, dot / std::sqrt(energy * refEnergy));
    }
    return best;
}

TEST(WaveOutSoundOutput, TheClickIsTheClipOfTheClick) {
    if (!haveDevice())
        VMKT_SKIP_UNLESS_CI("no output device");
    Recorder rec;
    if (!rec.open())
        VMKT_SKIP_UNLESS_CI("no recording device");
    rec.record(200);
    WaveOutSoundOutput out;
    out.click();
    rec.record(1000);
    EXPECT_GT(bestMatch(rec.samples(), clickSignal()), 0.9);
}

} // namespace
} // namespace vmkt
