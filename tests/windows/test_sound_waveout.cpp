// The waveOut players: each on a thread of its own, looping until stopped,
// stopAll returning at once. The looped clip really keeps playing until it is
// stopped; a player whose device does not open (here: a format the device
// does not know) ends at once and nothing hangs. The click, the queue that
// bridges a player's thread held for a while and the stop that drops it are
// checked by ear: the default recording device of the test's sound server is
// the monitor of its silent output, so what is played can be recorded.
//
// That a new click cuts off one still sounding is PlaySound's own rule and is
// not checked here: under Wine on a busy machine a click may come out late or
// lose its beginning, so the recording of two quick clicks cannot tell a cut
// from a click that never started.
#include "audio/clips.h"
#include "audio/rise.h"
#include "audio/wave.h"
#include "platform/windows/sound_waveout.h"
#include "tests/skip_unless_ci.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <numbers>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// What this process hands the waveform API: every block written to a device
// passes through here on its way to winmm, so that a test can tell a gap in
// what the players wrote from one that Wine's own audio thread made. The
// players call waveOutWrite through the import's pointer, which this
// definition takes the place of.
namespace written {

struct Write {
    std::vector<std::uint8_t> bytes;
    // What the device had played by then, by its own clock, in bytes.
    DWORD played = 0;
};

std::mutex mutex;
std::vector<Write> writes;

std::vector<Write> take() {
    std::lock_guard lock(mutex);
    return std::exchange(writes, {});
}

MMRESULT WINAPI observe(HWAVEOUT device, LPWAVEHDR header, UINT size) {
    using Real = MMRESULT(WINAPI*)(HWAVEOUT, LPWAVEHDR, UINT);
    static const auto real = reinterpret_cast<Real>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"winmm.dll"), "waveOutWrite")));
    MMTIME played{};
    played.wType = TIME_BYTES;
    waveOutGetPosition(device, &played, sizeof played);
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(header->lpData);
        std::lock_guard lock(mutex);
        writes.push_back({{bytes, bytes + header->dwBufferLength},
                          played.wType == TIME_BYTES ? played.u.cb : 0});
    }
    return real(device, header, size);
}

} // namespace written

extern "C" {
MMRESULT(WINAPI* __imp_waveOutWrite)(HWAVEOUT, LPWAVEHDR, UINT) = written::observe;
}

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
    EXPECT_NO_THROW(out.warmUp());
    EXPECT_NO_THROW(out.play(wave->format, wave->samples, true));
    EXPECT_EQ(out.livePlayers(), 0);
    EXPECT_EQ(out.playersOpened(), 0);
}

// The warm-up runs beside the first sound: a clip played while
// it may still be going opens the device and stops as before, and a second
// warm-up does nothing more.
TEST(WaveOutSoundOutput, ASoundRightAfterTheWarmUpPlaysAndStops) {
    if (!haveDevice())
        VMKT_SKIP_UNLESS_CI("no output device");
    const auto wave = 解析波形(铃声0);
    ASSERT_TRUE(wave);
    WaveOutSoundOutput out;
    out.warmUp();
    out.play(wave->format, wave->samples, true);
    out.warmUp();
    for (const ULONGLONG until = GetTickCount64() + 10000;
         out.playersOpened() == 0 && GetTickCount64() < until;)
        Sleep(10);
    EXPECT_EQ(out.playersOpened(), 1);
    EXPECT_EQ(out.livePlayers(), 1);
    out.stopAll();
    EXPECT_TRUE(allEnd(out, 10000));
}

// An output that counts the threads it starts.
class CountedThreads : public WaveOutSoundOutput {
public:
    std::atomic<int> started{0};

protected:
    std::thread startThread(std::function<void()> body) override {
        ++started;
        return WaveOutSoundOutput::startThread(std::move(body));
    }
};

// The warm-up readies the thread of the next sound, so that the alarm's sound
// waits for no thread to be made; the sound after it makes its own, and a
// readied thread that no sound took ends at the cool-down.
TEST(WaveOutSoundOutput, TheWarmUpReadiesTheNextSoundsThread) {
    const auto wave = 解析波形(铃声0);
    ASSERT_TRUE(wave);
    CountedThreads out;
    out.warmUp();
    const int readied = out.started.load(); // the warm-up's and the next sound's
    EXPECT_EQ(readied, 2);
    out.play(wave->format, wave->samples, true);
    EXPECT_EQ(out.started.load(), readied);
    out.play(wave->format, wave->samples, true);
    EXPECT_EQ(out.started.load(), readied + 1);
    if (haveDevice()) {
        for (const ULONGLONG until = GetTickCount64() + 10000;
             out.playersOpened() < 2 && GetTickCount64() < until;)
            Sleep(10);
        EXPECT_EQ(out.playersOpened(), 2);
    }
    out.stopAll();
    EXPECT_TRUE(allEnd(out, 10000));
    out.coolDown();
    out.warmUp();
    EXPECT_EQ(out.started.load(), readied + 3);
    out.coolDown();
}

// The warm-up keeps a device open only until the clock lets go of it, and a
// later warm-up opens one again.
TEST(WaveOutSoundOutput, TheWarmUpsDeviceIsClosedAtTheCoolDown) {
    if (!haveDevice())
        VMKT_SKIP_UNLESS_CI("no output device");
    WaveOutSoundOutput out;
    EXPECT_FALSE(out.keepsDevice());
    out.warmUp();
    EXPECT_TRUE(out.keepsDevice());
    out.warmUp();
    out.coolDown();
    EXPECT_FALSE(out.keepsDevice());
    out.coolDown();
    out.warmUp();
    EXPECT_TRUE(out.keepsDevice());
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
        while (samples_.size() < target && GetTickCount64() < until)
            collect(50);
    }

    // Keeps recording until the given instant of GetTickCount64.
    void recordUntil(ULONGLONG until) {
        while (GetTickCount64() < until)
            collect(static_cast<DWORD>(std::min<ULONGLONG>(until - GetTickCount64(), 50)));
    }

    const std::vector<double>& samples() const { return samples_; }

private:
    static constexpr std::size_t kBuffers = 8;

    // Waits up to `ms` for a block and takes every block recorded so far,
    // handing it back to the device at once.
    void collect(DWORD ms) {
        WaitForSingleObject(wake_, ms);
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

// A steady 441 Hz tone, PCM mono 22050 Hz 8-bit: a whole number of periods,
// so that it loops without a seam and every stretch of its recording is loud.
std::vector<std::uint8_t> steadyTone() {
    std::vector<std::uint8_t> out(22050 / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(
            128 + std::lround(60 * std::sin(2 * std::numbers::pi * 441 * i / 22050.0)));
    return out;
}

WaveFormat steadyToneFormat() {
    return WaveFormat{WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8};
}

// The silences within the sound of a recording (from its first loud sample to
// its last), in samples, each at least `minSamples` long.
std::vector<std::size_t> gapsIn(const std::vector<double>& x, std::size_t minSamples) {
    constexpr double kLoud = 0.05;
    std::vector<std::size_t> gaps;
    std::size_t quiet = 0;
    bool sounding = false;
    for (double v : x) {
        if (std::abs(v) >= kLoud) {
            if (sounding && quiet >= minSamples)
                gaps.push_back(quiet);
            sounding = true;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return gaps;
}

// An output whose players' threads can be held, as a busy machine may leave
// a thread unscheduled for a while.
class HeldPlayers : public WaveOutSoundOutput {
public:
    ~HeldPlayers() override {
        for (HANDLE h : threads_)
            CloseHandle(h);
    }
    // The thread of the first player, once it runs.
    HANDLE firstThread() {
        std::unique_lock lock(mutex_);
        started_.wait_for(lock, std::chrono::seconds(10), [this] { return !threads_.empty(); });
        return threads_.empty() ? nullptr : threads_.front();
    }

protected:
    std::thread startThread(std::function<void()> body) override {
        return WaveOutSoundOutput::startThread([this, body = std::move(body)] {
            HANDLE self = nullptr;
            DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0,
                            FALSE, DUPLICATE_SAME_ACCESS);
            {
                std::lock_guard lock(mutex_);
                threads_.push_back(self);
            }
            started_.notify_all();
            body();
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable started_;
    std::vector<HANDLE> threads_;
};

// How much the device still had to play, by its own clock, when the player
// wrote each block after the first queue's: the least of it, in
// milliseconds (1e9 when the device, far behind, took no block back). Above
// 0 the device never ran dry of what the player wrote.
double leastAheadMs(const std::vector<written::Write>& writes, double bytesPerMs) {
    double least = 1e9, before = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (i >= static_cast<std::size_t>(WaveOutSoundOutput::kQueuedBlocks))
            least = std::min(least, (before - writes[i].played) / bytesPerMs);
        before += static_cast<double>(writes[i].bytes.size());
    }
    return least;
}

// A looped tone, recorded while its player's thread is held. What the player
// has queued at the device plays on meanwhile: a hold well within the queue's
// span leaves no gap; one far beyond it (and beyond how far Wine's own
// thread falls behind on a busy machine, which keeps the device's clock
// back) lets the device run dry, a gap that the recording shows.
//
// The player is judged by what it wrote, seen on its way to winmm: its
// blocks must continue the tone without a sample lost or repeated, and after
// a hold within the queue each must come while the device, by its own clock,
// still had some of the blocks before it to play. Under Wine the blocks then
// pass through the process's own audio thread and a buffer of 100 ms on
// their way to the sound server; on a busy machine that thread falls behind
// by itself and leaves gaps while the player's queue is full. Those gaps are
// Wine's: reported, not held against the player. (The output's own count of
// underruns reads the blocks' done flags, which Wine's thread sets late when
// it falls behind, so it can miss a dry run: it is reported too.)
struct HoldCase {
    const char* name;
    DWORD holdMs;
    bool gap;
};

class WaveOutHoldTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(WaveOutHoldTest, QueuedSoundBridgesAHeldPlayer) {
    const HoldCase& hc = GetParam();
    if (!haveDevice())
        VMKT_SKIP_UNLESS_CI("no output device");
    const std::vector<std::uint8_t> tone = steadyTone();
    Recorder rec;
    if (!rec.open())
        VMKT_SKIP_UNLESS_CI("no recording device");
    written::take();
    HeldPlayers out;
    out.play(steadyToneFormat(), tone, true);
    const HANDLE player = out.firstThread();
    ASSERT_NE(player, nullptr);
    rec.record(500);
    ASSERT_NE(SuspendThread(player), static_cast<DWORD>(-1));
    rec.recordUntil(GetTickCount64() + hc.holdMs);
    ResumeThread(player);
    rec.record(600);
    out.stopAll();
    EXPECT_TRUE(allEnd(out, 10000));
    rec.record(200);
    const auto writes = written::take();

    // The blocks continue the tone from its start, each sample once.
    std::size_t at = 0;
    bool continued = true;
    for (const auto& w : writes)
        for (const std::uint8_t v : w.bytes)
            continued = continued && v == tone[at++ % tone.size()];
    EXPECT_TRUE(continued) << "a block lost or repeated samples of the tone";
    const double ahead = leastAheadMs(writes, steadyToneFormat().avgBytesPerSec / 1000.0);

    // Silences of 5 ms and more; the tone has none of its own.
    const std::vector<std::size_t> gaps = gapsIn(rec.samples(), 22050 / 200);
    std::size_t longest = 0;
    for (std::size_t g : gaps)
        longest = std::max(longest, g);
    std::cout << gaps.size() << " gaps, the longest " << longest * 1000 / 22050 << " ms; "
              << out.underruns() << " underruns counted; at least " << ahead
              << " ms queued ahead at each write\n";
    if (hc.gap) {
        EXPECT_LE(ahead, 0.0) << "the held player's queue should run dry";
        EXPECT_GE(gaps.size(), 1u) << "the sound should stop while the player is held";
        return;
    }
    EXPECT_GT(ahead, 0.0) << "the queued sound should bridge the hold";
    if (!gaps.empty() && ahead > 0)
        std::cout << "the player wrote every block in time: the gaps are Wine's own audio "
                     "thread falling behind\n";
}

// A stop drops what the player has queued: the sound ends long before the
// queue could have played out. What the recording still shows after the stop
// is the rest of the queue that was heard, and the recording's own lag.
TEST(WaveOutSoundOutput, AStopDropsTheQueue) {
    if (!haveDevice())
        VMKT_SKIP_UNLESS_CI("no output device");
    Recorder rec;
    if (!rec.open())
        VMKT_SKIP_UNLESS_CI("no recording device");
    const std::vector<std::uint8_t> tone = steadyTone();
    WaveOutSoundOutput out;
    out.play(steadyToneFormat(), tone, true);
    rec.record(600);
    const std::size_t atStop = rec.samples().size();
    out.stopAll();
    EXPECT_TRUE(allEnd(out, 10000));
    rec.record(800);
    std::size_t lastLoud = 0;
    for (std::size_t i = 0; i < rec.samples().size(); ++i)
        if (std::abs(rec.samples()[i]) >= 0.05)
            lastLoud = i;
    ASSERT_GT(lastLoud, 0u) << "the tone should be heard";
    const double afterMs =
        (static_cast<double>(lastLoud) - static_cast<double>(atStop)) * 1000 / 22050;
    std::cout << "heard " << afterMs << " ms after the stop\n";
    EXPECT_LT(afterMs, WaveOutSoundOutput::kQueuedBlocks * WaveOutSoundOutput::kBlockMs / 2)
        << "the stop should drop the queue, not play it out";
}

// Amplitude of the component of bin k of an n-sample window from start.
double binAmplitude(const std::vector<double>& x, std::size_t start, std::size_t n, int k) {
    const double w = 2 * std::numbers::pi * k / static_cast<double>(n);
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = x[start + i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(n);
}

// A looped tone of bin k of a 220-sample window at 22050 Hz, 8800 samples
// (whole periods, so it loops without a seam), in the given format.
std::vector<std::uint8_t> binTone(const WaveFormat& f, int k, double amplitude) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < 8800; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * k * i / 220.0);
        if (f.bitsPerSample == 8) {
            out.push_back(static_cast<std::uint8_t>(128 + std::lround(127 * v)));
        } else {
            const auto s =
                static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767 * v)));
            out.push_back(static_cast<std::uint8_t>(s & 0xFF));
            out.push_back(static_cast<std::uint8_t>(s >> 8));
        }
    }
    return out;
}

// 铃声渐强 through waveOut: a rising player beside a steady tone at full
// level, recorded from the sound server's monitor; the ratio of the two is
// the gain the player applied. As on Linux, the player starts some way into
// its 30-second rise (Rise::risenMs), so a few seconds of recording show its
// start, its middle and its end at full level. The rising tone is twice as
// loud as the steady one, so that its 8-bit samples at a tenth of that are
// still a fair sine.
struct RiseCase {
    const char* name;
    WaveFormat format;
    Rise rise;
    DWORD ms; // how long the rising player is recorded
};

class WaveOutRiseTest : public ::testing::TestWithParam<RiseCase> {};

TEST_P(WaveOutRiseTest, TheGainFollowsTheRise) {
    const RiseCase& rc = GetParam();
    if (!haveDevice())
        VMKT_SKIP_UNLESS_CI("no output device");
    const auto steady = binTone(steadyToneFormat(), 25, 0.3);
    const auto rising = binTone(rc.format, 10, 0.6);
    const double windowMs = 1000.0 * 220 / 22050;
    std::vector<std::pair<double, double>> points; // ms heard, gain
    for (int attempt = 1;; ++attempt) {
        Recorder rec;
        if (!rec.open())
            VMKT_SKIP_UNLESS_CI("no recording device");
        WaveOutSoundOutput out;
        out.play(steadyToneFormat(), steady, true);
        rec.record(500);
        out.play(rc.format, rising, true, rc.rise);
        rec.record(rc.ms + 500);
        out.stopAll();
        EXPECT_TRUE(allEnd(out, 10000));

        // 10 ms windows from the first one in which the rising player is
        // heard to the last (both left out: they hold part of a window).
        // Under Wine each sound passes through the process's own audio
        // thread, which may leave a stream silent for a while, more so on a
        // busy machine, and play on where it was: the player's own time
        // stands still in such a gap. So the time of each window is the
        // time the rising player has been heard before it.
        const double heard = 0.5 * 2 * 0.3 * 渐强增益(rc.rise, 0, rc.format.samplesPerSec);
        const std::vector<double>& x = rec.samples();
        std::vector<std::pair<double, double>> windows; // steady, rising
        for (std::size_t at = 0; at + 220 <= x.size(); at += 220)
            windows.emplace_back(binAmplitude(x, at, 220, 25), binAmplitude(x, at, 220, 10));
        std::size_t first = windows.size(), last = 0;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (windows[i].second > heard) {
                first = std::min(first, i);
                last = i;
            }
        }
        points.clear();
        double heardMs = 0;
        for (std::size_t i = first + 1; i < last; ++i) {
            const auto [steadyLevel, risingLevel] = windows[i];
            if (risingLevel < heard)
                continue;
            heardMs += windowMs;
            // A window in which the steady tone dipped tells nothing.
            if (steadyLevel > 0.27 && steadyLevel < 0.33)
                points.emplace_back(heardMs - windowMs / 2, risingLevel / steadyLevel / 2);
        }
        // A gap the player saw (its queue ran dry) is no such gap: played
        // again, said so, up to three times in all.
        const bool whole = heardMs >= rc.ms;
        if ((whole && out.underruns() == 0) || attempt == 3) {
            EXPECT_EQ(out.underruns(), 0);
            ASSERT_TRUE(whole) << "the rising player was heard for " << heardMs << " ms only";
            break;
        }
        std::cout << "the player's queue ran dry; playing again\n";
    }

    // Blocks of 10 windows, each against the rule at its middle; the median
    // of a block leaves out the windows cut by a gap.
    double first = 0, last = 0;
    for (std::size_t b = 0; (b + 1) * 10 <= points.size(); ++b) {
        std::vector<double> block;
        double sinceMs = 0;
        for (std::size_t i = b * 10; i < b * 10 + 10; ++i) {
            block.push_back(points[i].second);
            sinceMs += points[i].first / 10;
        }
        std::nth_element(block.begin(), block.begin() + 5, block.end());
        const double measured = block[5];
        const double ms = static_cast<double>(rc.rise.risenMs) + (rc.rise.rising ? sinceMs : 0);
        const double expected = rc.rise.rising ? 渐强增益(ms) : 1.0;
        EXPECT_NEAR(measured / expected, 1.0, 0.08)
            << "at " << ms << " ms the gain is " << measured << ", not " << expected;
        if (rc.rise.rising && ms <= 500) {
            EXPECT_NEAR(20 * std::log10(measured / 0.1), 0.0, 2.0) << "at " << ms << " ms";
        }
        if (!rc.rise.rising || ms >= 31000) {
            EXPECT_NEAR(measured, 1.0, 0.04) << "full level at " << ms << " ms";
        }
        if (b == 0)
            first = measured;
        last = measured;
    }
    std::cout << "gain " << first << " at the start, " << last << " at the end\n";
    if (rc.rise.rising && rc.rise.risenMs + rc.ms < 30000) {
        EXPECT_GT(last - first, 0.5 * 0.9 * rc.ms / 30000) << "the gain should grow";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rises, WaveOutRiseTest,
    ::testing::Values(RiseCase{"start", steadyToneFormat(), Rise{true, 0}, 1500},
                      RiseCase{"middle_s16", WaveFormat{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16},
                               Rise{true, 15000}, 1500},
                      RiseCase{"end", steadyToneFormat(), Rise{true, 28500}, 3500},
                      RiseCase{"not_rising", steadyToneFormat(), Rise{}, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Holds, WaveOutHoldTest,
                         ::testing::Values(HoldCase{"of_150ms", 150, false},
                                           HoldCase{"of_3s", 3000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vmkt
