// The Windows sound output, driven from outside for the benchmark under Wine
// (bench/sound_wine_bench.cpp starts it and listens at the sound server). One
// command a line on stdin, one answer a line on stdout:
//
//   queue N MS a new output whose players keep N blocks of MS ms queued,
//              warmed up (the one before ends with its players) → ok
//   tone       plays the steady tone, looped      → ok
//   clip       plays 铃声0, looped                 → ok
//   stop       stopAll()                          → ok
//   ended      waits until no player is left, at most 5 s → ok LIVE
//   hold MS    suspends the players' threads for MS ms, as a busy machine
//              may leave them unscheduled         → ok HELD_MS
//   count      the output's underruns so far      → ok UNDERRUNS
//   quit       ends the program
//
// It says "ready N MS" once it reads commands, N the blocks of MS ms its
// players keep queued unless told otherwise.
//
//   vmkt-bench-sound-win.exe
#include "audio/clips.h"
#include "audio/wave.h"
#include "bench/sound_tone.h"
#include "platform/windows/counter_windows.h"
#include "platform/windows/sound_waveout.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Milliseconds on the performance counter, to the microsecond.
double nowMs() {
    return static_cast<double>(vmkt::performanceCounter(1000000)) / 1000.0;
}

// An output that keeps a handle to each of its players' threads, so that they
// can be suspended from outside.
class HeldOutput : public vmkt::WaveOutSoundOutput {
public:
    HeldOutput(int blocks, int blockMs) : WaveOutSoundOutput(blocks, blockMs) {}
    ~HeldOutput() override {
        for (HANDLE h : threads_)
            CloseHandle(h);
    }
    // Holds every player's thread for the given time; returns how long they
    // were held.
    double hold(int ms) {
        std::lock_guard lock(mutex_);
        const double begin = nowMs();
        for (HANDLE h : threads_)
            SuspendThread(h);
        Sleep(static_cast<DWORD>(ms));
        for (HANDLE h : threads_)
            ResumeThread(h);
        return nowMs() - begin;
    }

protected:
    std::thread startThread(std::function<void()> body) override {
        return WaveOutSoundOutput::startThread([this, body = std::move(body)] {
            HANDLE self = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                                0, FALSE, DUPLICATE_SAME_ACCESS)) {
                std::lock_guard lock(mutex_);
                threads_.push_back(self);
            }
            body();
        });
    }

private:
    std::mutex mutex_;
    std::vector<HANDLE> threads_;
};

void answer(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

} // namespace

int main() {
    const std::vector<std::uint8_t> tone = vmkt::bench::steadyTone();
    const auto clip = vmkt::解析波形(vmkt::铃声0);
    if (!clip) {
        std::fprintf(stderr, "vmkt-bench-sound-win: the clip does not parse\n");
        return 1;
    }
    auto out = std::make_unique<HeldOutput>(vmkt::WaveOutSoundOutput::kQueuedBlocks,
                                            vmkt::WaveOutSoundOutput::kBlockMs);
    // Warmed up as the program does once its strip is shown.
    out->warmUp();
    answer("ready %d %d\n", vmkt::WaveOutSoundOutput::kQueuedBlocks,
           vmkt::WaveOutSoundOutput::kBlockMs);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        char command[32] = {};
        int arg = 0;
        int arg2 = vmkt::WaveOutSoundOutput::kBlockMs;
        if (std::sscanf(line, "%31s %d %d", command, &arg, &arg2) < 1)
            continue;
        if (!std::strcmp(command, "queue")) {
            // The new output is warmed up while the old one still keeps
            // its device, as in the program, where the warm-up is long done
            // when an alarm sounds.
            auto next = std::make_unique<HeldOutput>(arg, arg2);
            next->warmUp();
            Sleep(200);
            out = std::move(next);
            answer("ok\n");
        } else if (!std::strcmp(command, "tone")) {
            out->play(vmkt::bench::steadyToneFormat(), tone, true);
            answer("ok\n");
        } else if (!std::strcmp(command, "clip")) {
            out->play(clip->format, clip->samples, true);
            answer("ok\n");
        } else if (!std::strcmp(command, "stop")) {
            out->stopAll();
            answer("ok\n");
        } else if (!std::strcmp(command, "ended")) {
            const double until = nowMs() + 5000;
            while (out->livePlayers() > 0 && nowMs() < until)
                Sleep(5);
            answer("ok %d\n", out->livePlayers());
        } else if (!std::strcmp(command, "hold")) {
            answer("ok %.1f\n", out->hold(arg));
        } else if (!std::strcmp(command, "count")) {
            answer("ok %d\n", out->underruns());
        } else if (!std::strcmp(command, "quit")) {
            break;
        } else {
            answer("unknown %s\n", command);
        }
    }
    return 0;
}
