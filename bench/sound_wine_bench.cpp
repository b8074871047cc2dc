// The Windows sound output under Wine, timed and heard from outside as
// bench/sound_pulse_bench.cpp does the Linux one: vmkt-bench-sound-win.exe
// (bench/sound_waveout_bench.cpp) plays and stops at this program's command,
// and Wine's waveOut plays into the PulseAudio server that a PulseWatch
// listens to. Every figure is taken for the players' queue as it was (8
// blocks of 50 ms) and as it is, in turn in the same run:
//
// - from the command to play to the new playback stream and to its first
//   sample at the sink's monitor, and from the command to stop to the last
//   sample there and to the stream's end (the commands' way through a pipe
//   into the Wine process is in these times);
// - the gaps at the monitor in a looped tone, and the times the output saw
//   its queue run dry, for a few seconds under each load: nothing else; every
//   core kept busy by spinning threads; the player's thread suspended for
//   100 ms once a second; the whole Wine process stopped (SIGSTOP) for 100 ms
//   once a second.
//
// Run it against a server with a null sink as its default sink, with
// WINEPREFIX and PULSE_SERVER set.
//
//   vmkt-bench-sound-wine EXE [ROUNDS [SECONDS]]    (default 10 rounds, 10 s a load)
#include "audio/clips.h"
#include "audio/wave.h"
#include "bench/pulse_watch.h"
#include "bench/sound_series.h"
#include "bench/sound_tone.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using vmkt::bench::Events;
using vmkt::bench::monotonicNs;
using vmkt::bench::PulseWatch;
using vmkt::bench::Series;
using vmkt::bench::sleepMs;
using vmkt::bench::Spinners;

// The Windows program under Wine, spoken to a line at a time.
class Program {
public:
    ~Program() {
        if (pid_ > 0) {
            ask("quit", 0);
            close(in_);
            close(out_);
            for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                sleepMs(100);
            if (waitpid(pid_, nullptr, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }

    bool start(const char* exe) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        const char* wine = std::getenv("WINE") ? std::getenv("WINE") : "wine";
        char* argv[] = {const_cast<char*>(wine), const_cast<char*>(exe), nullptr};
        const int failed = posix_spawnp(&pid_, wine, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
        if (failed) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    // The next line the program writes, waiting up to the timeout; empty when
    // none came.
    std::string line(int timeoutMs) {
        const std::int64_t until = monotonicNs() + std::int64_t{timeoutMs} * 1000000;
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string l = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (!l.empty() && l.back() == '\r')
                    l.pop_back();
                return l;
            }
            const std::int64_t left = (until - monotonicNs()) / 1000000;
            pollfd p{out_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
                return {};
            char chunk[256];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Sends a command and waits for its answer.
    std::string ask(const std::string& command, int timeoutMs = 20000) {
        const std::string l = command + "\n";
        if (write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
            return {};
        return timeoutMs > 0 ? line(timeoutMs) : std::string{};
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
};

double numberAfterOk(const std::string& answer) {
    return answer.rfind("ok ", 0) == 0 ? std::atof(answer.c_str() + 3) : -1;
}

struct Queue {
    int blocks;
    int blockMs;
    std::string name;
};

enum class Load { Idle, Busy, HeldThread, StoppedProcess };

const char* loadName(Load load) {
    switch (load) {
    case Load::Idle:
        return "nothing else";
    case Load::Busy:
        return "every core busy";
    case Load::HeldThread:
        return "player thread held 100 ms once a second";
    case Load::StoppedProcess:
        return "process stopped 100 ms once a second";
    }
    return "";
}

struct LoadResult {
    Load load;
    std::size_t queueIndex; // into queues: 0 before, 1 now
    const char* queue;
    int seconds = 0;
    std::vector<double> hiccupsMs;
    PulseWatch::Gaps gaps;
    int underruns = -1;
    bool heard = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vmkt-bench-sound-wine EXE [ROUNDS [SECONDS]]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    if (rounds <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: vmkt-bench-sound-wine EXE [ROUNDS [SECONDS]]\n");
        return 2;
    }
    Events events;
    PulseWatch watch;
    if (!startWatching(watch, events, "vmkt-bench-sound-wine"))
        return 1;
    Program program;
    if (!program.start(argv[1])) {
        std::fprintf(stderr, "vmkt-bench-sound-wine: could not start wine %s\n", argv[1]);
        return 1;
    }
    // "ready BLOCKS MS": the program reads commands, and its output's own queue.
    const std::string ready = program.line(120000);
    if (ready.rfind("ready ", 0) != 0) {
        std::fprintf(stderr, "vmkt-bench-sound-wine: the program did not start (%s)\n",
                     ready.c_str());
        return 1;
    }
    int blocks = 0, blockMs = 0;
    if (std::sscanf(ready.c_str() + 6, "%d %d", &blocks, &blockMs) != 2) {
        std::fprintf(stderr, "vmkt-bench-sound-wine: no queue in %s\n", ready.c_str());
        return 1;
    }
    const Queue queues[] = {
        {8, 50, "8 × 50 ms (before)"},
        {blocks, blockMs, std::to_string(blocks) + " × " + std::to_string(blockMs) + " ms (now)"}};

    // The first sound of a Wine process sets up its audio (about a second
    // here): played once before anything is timed.
    events.clear();
    program.ask("tone");
    events.first(PulseWatch::Kind::SoundOn, 5000);
    program.ask("stop");
    program.ask("ended");
    sleepMs(200);

    // ---- play and stop, each queue in turn ----
    struct Timings {
        Series toStream{"play → new playback stream", "", {}, 0};
        Series toSound{"play → first sample at the monitor", "≤ 30 ms", {}, 0};
        Series clipSound{"play 铃声0 → its first sound, lead taken off", "≤ 30 ms", {}, 0};
        Series toSilence{"stop → last sample at the monitor", "≤ 30 ms", {}, 0};
        Series toEnd{"stop → playback stream removed", "", {}, 0};
    } timings[2];
    Series roundTrip{"a command → its answer", "", {}, 0};
    const auto clip = vmkt::解析波形(vmkt::铃声0);
    const double clipLead = clip ? vmkt::bench::leadMs(*clip) : 0;
    for (int r = 0; r < rounds; ++r) {
        const bool useClip = r % 2 == 1;
        // Each queue goes first in every other pair of rounds.
        for (int turn = 0; turn < 2; ++turn) {
            const int q = (turn + r / 2) % 2;
            Timings& t = timings[q];
            program.ask("queue " + std::to_string(queues[q].blocks) + " " +
                        std::to_string(queues[q].blockMs));
            events.clear();
            const std::int64_t played = monotonicNs();
            const std::string answer = program.ask(useClip ? "clip" : "tone");
            const std::int64_t answered = monotonicNs();
            if (answer == "ok")
                roundTrip.ms.push_back(static_cast<double>(answered - played) / 1e6);
            const auto stream = events.first(PulseWatch::Kind::NewInput, 2000);
            const auto on = events.first(PulseWatch::Kind::SoundOn, 2000);
            if (useClip) {
                t.clipSound.add(on, played, clipLead);
            } else {
                t.toStream.add(stream, played);
                t.toSound.add(on, played);
            }
            sleepMs(400);
            if (useClip) {
                // The clip has pauses of its own: only the tone times the stop.
                program.ask("stop");
                events.first(PulseWatch::Kind::RemovedInput, 2000);
                program.ask("ended");
                sleepMs(200);
                continue;
            }
            events.clear();
            const std::int64_t stopped = monotonicNs();
            program.ask("stop");
            t.toSilence.add(events.first(PulseWatch::Kind::SoundOff, 2000), stopped);
            t.toEnd.add(events.first(PulseWatch::Kind::RemovedInput, 2000), stopped);
            program.ask("ended");
            sleepMs(200);
        }
    }

    // ---- gaps under load, each queue in turn ----
    std::vector<LoadResult> results;
    const Load loads[] = {Load::Idle, Load::Busy, Load::HeldThread, Load::StoppedProcess};
    for (std::size_t l = 0; l < std::size(loads); ++l) {
        const Load load = loads[l];
        // Each queue goes first under every other load.
        for (std::size_t turn = 0; turn < 2; ++turn) {
            const std::size_t q = (turn + l) % 2;
            const Queue& queue = queues[q];
            LoadResult res;
            res.load = load;
            res.queueIndex = q;
            res.queue = queue.name.c_str();
            res.seconds = seconds;
            program.ask("queue " + std::to_string(queue.blocks) + " " +
                        std::to_string(queue.blockMs));
            events.clear();
            program.ask("tone");
            res.heard = events.first(PulseWatch::Kind::SoundOn, 2000).has_value();
            // The queue filled and the sound steady before counting starts.
            sleepMs(500);
            watch.takeGaps();
            const int before = static_cast<int>(numberAfterOk(program.ask("count")));
            {
                // One spinning thread per core.
                const Spinners spinners(
                    load == Load::Busy
                        ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                        : 0);
                const std::int64_t begin = monotonicNs();
                for (int s = 0; s < seconds; ++s) {
                    const std::int64_t due = begin + (std::int64_t{s} * 1000 + 500) * 1000000;
                    while (monotonicNs() < due)
                        sleepMs(static_cast<int>((due - monotonicNs()) / 1000000) + 1);
                    if (load == Load::HeldThread) {
                        res.hiccupsMs.push_back(numberAfterOk(program.ask("hold 100")));
                    } else if (load == Load::StoppedProcess) {
                        const std::int64_t from = monotonicNs();
                        kill(program.pid(), SIGSTOP);
                        sleepMs(100);
                        kill(program.pid(), SIGCONT);
                        res.hiccupsMs.push_back(static_cast<double>(monotonicNs() - from) / 1e6);
                    }
                }
                const std::int64_t end = begin + std::int64_t{seconds} * 1000000000;
                while (monotonicNs() < end)
                    sleepMs(static_cast<int>((end - monotonicNs()) / 1000000) + 1);
            }
            // What was played until now has reached the monitor.
            sleepMs(300);
            res.gaps = watch.takeGaps();
            res.underruns = static_cast<int>(numberAfterOk(program.ask("count"))) - before;
            events.clear();
            program.ask("stop");
            events.first(PulseWatch::Kind::RemovedInput, 2000);
            program.ask("ended");
            sleepMs(200);
            results.push_back(res);
        }
    }
    const std::int64_t latencyUs = watch.sinkLatencyUs();
    watch.stop();

    std::printf("Sound through WaveOutSoundOutput under Wine on a null sink, %d rounds (tone and "
                "clip alternately) for each queue, the queues in turn; the sink's configured "
                "latency: %.1f ms; 铃声0 begins with %.1f ms of silence. A command's way to the "
                "program and its answer back took %.1f ms (median) for play.\n\n",
                rounds, static_cast<double>(latencyUs) / 1000.0, clipLead, roundTrip.median());
    std::printf("| from → to | queue | rounds | median | mean | max | target | |\n"
                "|---|---|---:|---:|---:|---:|---|---|\n");
    for (int q = 0; q < 2; ++q) {
        const Timings& t = timings[q];
        const std::pair<const Series*, double> rows[] = {{&t.toStream, 0},
                                                         {&t.toSound, 30},
                                                         {&t.clipSound, 30},
                                                         {&t.toSilence, 30},
                                                         {&t.toEnd, 0}};
        for (const auto& [series, limitMs] : rows) {
            // The queue goes into the second column.
            const std::string name = std::string(series->name) + " | " + queues[q].name;
            Series named = *series;
            named.name = name.c_str();
            named.print(limitMs);
        }
    }
    std::printf("\nA looped tone for %d s under each load, the queues in turn: the gaps of 2 ms "
                "and more at the monitor, and the times a player saw its queue run dry.\n\n",
                seconds);
    std::printf("| load | queue | hiccups, median | gaps at the monitor | longest | in all | "
                "underruns counted |\n|---|---|---:|---:|---:|---:|---:|\n");
    std::stable_sort(results.begin(), results.end(), [](const LoadResult& a, const LoadResult& b) {
        return a.load != b.load ? a.load < b.load : a.queueIndex < b.queueIndex;
    });
    for (const LoadResult& r : results) {
        std::string hiccups = "–";
        if (!r.hiccupsMs.empty()) {
            std::vector<double> v = r.hiccupsMs;
            std::sort(v.begin(), v.end());
            char text[64];
            std::snprintf(text, sizeof text, "%zu × %.0f ms", v.size(), v[v.size() / 2]);
            hiccups = text;
        }
        if (!r.heard) {
            std::printf("| %s | %s | %s | not heard | | | |\n", loadName(r.load), r.queue,
                        hiccups.c_str());
            continue;
        }
        std::printf("| %s | %s | %s | %d | %.0f ms | %.0f ms | %d |\n", loadName(r.load), r.queue,
                    hiccups.c_str(), r.gaps.count, r.gaps.longestMs, r.gaps.totalMs, r.underruns);
    }
    return 0;
}
