// PulseSoundOutput against a real sound server with a null sink; what the
// players send is recorded from the sink's monitor and analysed. Every test
// runs against each server a Linux desktop plays through, chosen by
// VMKT_SOUND_SERVER: "pulseaudio" (PulseAudio itself, the default) or
// "pipewire" (PipeWire with WirePlumber and its pulse server, pipewire-pulse,
// on a private D-Bus session bus). Each test starts its own server in a
// temporary directory, so that tests can run side by side.
//
// The server also has a quiet pilot tone played into the sink. It keeps the
// monitor streaming, and it never breaks: a jump of its phase in the
// recording means that the recording lost or gained samples, not the output.
// PulseAudio makes the pilot itself (module-sine); PipeWire's pulse server
// has no such module, so there a player of its own, with a buffer far longer
// than any stop of this process, plays it from a file. The pilot is taken out
// of the recording before anything else looks at it.
#include "audio/clips.h"
#include "audio/rise.h"
#include "audio/wave.h"
#include "platform/linux/sound_pulse.h"
#include "tests/linux/test_support.h"

#include <gtest/gtest.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// What this process hands the sound server: every pa_stream_write passes
// through here on its way to the library, so that a test can tell a gap in
// what the output wrote from one that the server or the recording made.
namespace written {

struct Write {
    std::chrono::steady_clock::time_point at;
    std::vector<std::uint8_t> bytes;
};

std::mutex mutex;
std::vector<Write> writes;

// Takes what has been written since the last call.
std::vector<Write> take() {
    std::lock_guard lock(mutex);
    return std::exchange(writes, {});
}

} // namespace written

extern "C" int pa_stream_write(pa_stream* s, const void* data, std::size_t nbytes,
                               pa_free_cb_t free_cb, std::int64_t offset, pa_seek_mode_t seek) {
    using Real =
        int (*)(pa_stream*, const void*, std::size_t, pa_free_cb_t, std::int64_t, pa_seek_mode_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pa_stream_write"));
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::lock_guard lock(written::mutex);
        written::writes.push_back({std::chrono::steady_clock::now(), {bytes, bytes + nbytes}});
    }
    return real(s, data, nbytes, free_cb, offset, seek);
}

namespace vmkt {
namespace {

using namespace std::chrono_literals;

constexpr double kRecordRate = 22050.0;
// The monitor is recorded in stereo, as the sink plays it, and the test makes
// it mono itself. The servers do not agree on a mono recording of a stereo
// monitor: PulseAudio averages the channels, PipeWire adds them at -3 dB
// each, so the same sound would record 1.41 times as loud there. Both play a
// mono stream on each channel at its own level.
constexpr std::size_t kRecordChannels = 2;

// The pilot: a whole number of hertz (the server's sine generator needs
// one), chosen so that a recording that loses or repeats a stretch of the
// lengths the server and the recorder work in (1 to 11 samples, 5 to 200 ms)
// shows a phase jump of at least 27 degrees. At 40 % volume it is about 0.03
// of full range.
constexpr int kPilotHz = 6793;
constexpr std::size_t kPilotBlock = 441; // 20 ms
constexpr double kPilotJump = 10.0 * std::numbers::pi / 180.0;

WaveFormat pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WaveFormat f;
    f.formatTag = 1;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

// Encodes a mono signal (values in -1..1) in the given format, the same
// signal on every channel.
std::vector<std::uint8_t> encode(const WaveFormat& f, const std::vector<double>& signal) {
    std::vector<std::uint8_t> out;
    for (double v : signal) {
        for (int c = 0; c < f.channels; ++c) {
            if (f.bitsPerSample == 8) {
                out.push_back(static_cast<std::uint8_t>(std::lround(128 + 127 * v)));
            } else {
                const auto s =
                    static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767 * v)));
                out.push_back(static_cast<std::uint8_t>(s & 0xFF));
                out.push_back(static_cast<std::uint8_t>(s >> 8));
            }
        }
    }
    return out;
}

// A rising sweep with short fades: it matches itself at one lag only.
std::vector<double> chirp(double rate, double seconds) {
    const double f0 = 300, f1 = 3000, fade = 0.005;
    const auto n = static_cast<std::size_t>(std::lround(rate * seconds));
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = i / rate;
        const double phase = 2 * std::numbers::pi * (f0 * t + (f1 - f0) * t * t / (2 * seconds));
        const double env = std::min({1.0, t / fade, (seconds - t) / fade});
        out[i] = 0.5 * env * std::sin(phase);
    }
    return out;
}

std::vector<double> tone(double rate, double hz, std::size_t n, double amplitude) {
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = amplitude * std::sin(2 * std::numbers::pi * hz * i / rate);
    }
    return out;
}

// The click clip as the recording should hold it: mono, 22050 Hz, -1..1.
std::vector<double> clickSignal() {
    const auto wave = 解析波形(点击声);
    std::vector<double> out;
    if (!wave) {
        return out;
    }
    const std::size_t frame = wave->format.blockAlign;
    for (std::size_t i = 0; i + frame <= wave->samples.size(); i += frame) {
        const auto v = static_cast<std::int16_t>(wave->samples[i] | wave->samples[i + 1] << 8);
        out.push_back(v / 32768.0);
    }
    return out;
}

// A recording: mono samples at 22050 Hz in -1..1, the pilot taken out.
struct Recording {
    std::vector<double> samples;
    // Where the pilot's phase or level jumped: the recording lost or gained
    // samples there.
    std::vector<std::size_t> glitches;
};

std::vector<double> parseWav(const std::string& bytes) {
    std::vector<double> samples;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::string id = bytes.substr(pos, 4);
        const auto size = static_cast<std::uint32_t>(
            static_cast<unsigned char>(bytes[pos + 4]) |
            static_cast<unsigned char>(bytes[pos + 5]) << 8 |
            static_cast<unsigned char>(bytes[pos + 6]) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[pos + 7])) << 24);
        if (id == "data") {
            // parec puts the length in the header when it ends, and may leave
            // a stray byte after it; without a length take all that follows.
            // The two channels are averaged here (see kRecordChannels).
            const std::size_t begin = pos + 8;
            const std::size_t end =
                size > 0 && begin + size <= bytes.size() ? begin + size : bytes.size();
            for (std::size_t i = begin; i + kRecordChannels <= end; i += kRecordChannels) {
                double sum = 0;
                for (std::size_t c = 0; c < kRecordChannels; ++c) {
                    sum += static_cast<unsigned char>(bytes[i + c]) - 128;
                }
                samples.push_back(sum / (128.0 * kRecordChannels));
            }
            return samples;
        }
        pos += 8 + size + (size & 1);
    }
    return samples;
}

// Takes the pilot out of the recording, block by block: its amplitude and
// phase (against the recording's first sample) are measured through a Hann
// window and that sine is subtracted. A steady pilot keeps its phase and
// level from block to block; the blocks where either jumps are returned.
std::vector<std::size_t> removePilot(std::vector<double>& x) {
    const double w = 2 * std::numbers::pi * kPilotHz / kRecordRate;
    std::vector<std::complex<double>> fits;
    for (std::size_t start = 0; start < x.size(); start += kPilotBlock) {
        const std::size_t n = std::min(kPilotBlock, x.size() - start);
        std::complex<double> sum = 0;
        double weight = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double h = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / n);
            sum += h * x[start + i] * std::polar(1.0, -w * static_cast<double>(start + i));
            weight += h;
        }
        const std::complex<double> fit = 2.0 * sum / weight;
        for (std::size_t i = 0; i < n; ++i) {
            x[start + i] -= std::real(fit * std::polar(1.0, w * static_cast<double>(start + i)));
        }
        if (n == kPilotBlock) {
            fits.push_back(fit);
        }
    }
    std::vector<std::size_t> glitches;
    if (fits.empty()) {
        return glitches;
    }
    std::vector<double> levels;
    for (const auto& f : fits) {
        levels.push_back(std::abs(f));
    }
    std::nth_element(levels.begin(),
                     levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
    const double level = levels[levels.size() / 2];
    // PipeWire's monitor may begin with a few milliseconds of silence, before
    // the first mixed sound reaches it; the recording begins with the pilot.
    std::size_t begin = 0;
    while (begin < fits.size() && std::abs(fits[begin]) < 0.7 * level) {
        ++begin;
    }
    // A loss inside a block leaves that block's fit between the phases before
    // and after it, so each of the two steps across it can stay below the
    // threshold while the pilot moved by more: each block is also held
    // against the one two before it.
    const auto turned = [&](std::size_t k, std::size_t back) {
        return k >= begin + back &&
               std::abs(std::arg(fits[k] * std::conj(fits[k - back]))) > kPilotJump;
    };
    for (std::size_t k = begin; k < fits.size(); ++k) {
        const double ratio = std::abs(fits[k]) / level;
        const bool jumped = turned(k, 1) || turned(k, 2);
        if (jumped || ratio < 0.7 || ratio > 1.3) {
            glitches.push_back(k * kPilotBlock);
        }
    }
    return glitches;
}

// Normalised cross-correlation of the reference at every lag.
std::vector<double> correlate(const std::vector<double>& x, const std::vector<double>& ref) {
    std::vector<double> out;
    if (x.size() < ref.size()) {
        return out;
    }
    double refEnergy = 0;
    for (double v : ref) {
        refEnergy += v * v;
    }
    std::vector<double> prefix(x.size() + 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        prefix[i + 1] = prefix[i] + x[i] * x[i];
    }
    out.resize(x.size() - ref.size() + 1);
    for (std::size_t lag = 0; lag < out.size(); ++lag) {
        double dot = 0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            dot += x[lag + i] * ref[i];
        }
        const double energy = prefix[lag + ref.size()] - prefix[lag];
        out[lag] = energy > 0 ? dot / std::sqrt(energy * refEnergy) : 0.0;
    }
    return out;
}

// Lags where the correlation has a peak above the threshold, the strongest
// peak within each stretch of `spacing`.
std::vector<std::size_t> peaks(const std::vector<double>& ncc, double threshold,
                               std::size_t spacing) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < ncc.size(); ++i) {
        if (ncc[i] < threshold) {
            continue;
        }
        if (!found.empty() && i - found.back() < spacing) {
            if (ncc[i] > ncc[found.back()]) {
                found.back() = i;
            }
            continue;
        }
        found.push_back(i);
    }
    return found;
}

// Amplitude of the frequency component of bin k over n samples from start.
double goertzel(const std::vector<double>& x, std::size_t start, std::size_t n, int k) {
    const double w = 2 * std::numbers::pi * k / n;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = x[start + i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(0.0, power)) / n;
}

// 220-sample windows in which the component of bin k is louder than 0.2.
int windowsWith(const std::vector<double>& x, int k) {
    int count = 0;
    for (std::size_t start = 0; start + 220 <= x.size(); start += 220) {
        count += goertzel(x, start, 220, k) > 0.2;
    }
    return count;
}

// The longest stretch of silence (5 ms windows with an RMS below 0.05)
// between the first and the last sound of the recording, in milliseconds.
double longestSilenceMs(const std::vector<double>& x) {
    constexpr std::size_t window = 110;
    std::vector<bool> quiet;
    for (std::size_t start = 0; start + window <= x.size(); start += window) {
        double energy = 0;
        for (std::size_t i = start; i < start + window; ++i) {
            energy += x[i] * x[i];
        }
        quiet.push_back(std::sqrt(energy / window) < 0.05);
    }
    const auto first = std::find(quiet.begin(), quiet.end(), false);
    const auto last = std::find(quiet.rbegin(), quiet.rend(), false).base();
    std::size_t longest = 0, run = 0;
    for (auto it = first; it < last; ++it) {
        run = *it ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest * window) * 1000 / kRecordRate;
}

double peakOf(const std::vector<double>& x) {
    double peak = 0;
    for (double v : x) {
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

// Where the correlation with the reference is above 0.9: each place the
// reference was heard, with the best correlation found.
struct Matches {
    std::vector<std::size_t> at;
    double best = 0;
};

Matches matches(const std::vector<double>& x, const std::vector<double>& ref, std::size_t spacing) {
    const auto ncc = correlate(x, ref);
    Matches m;
    m.at = peaks(ncc, 0.9, spacing);
    for (double v : ncc) {
        m.best = std::max(m.best, v);
    }
    return m;
}

std::size_t threadsOfThisProcess() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

// Stops this whole process for about `ms` milliseconds, as a machine too busy
// to run it would, and gives how long it was stopped at most.
double pauseThisProcess(int ms) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls in the child of a threaded process.
        timespec begin{}, end{};
        clock_gettime(CLOCK_MONOTONIC, &begin);
        kill(getppid(), SIGSTOP);
        const timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
        kill(getppid(), SIGCONT);
        clock_gettime(CLOCK_MONOTONIC, &end);
        const double stopped =
            (end.tv_sec - begin.tv_sec) * 1e3 + (end.tv_nsec - begin.tv_nsec) / 1e6;
        [[maybe_unused]] const ssize_t written = write(fds[1], &stopped, sizeof stopped);
        _exit(0);
    }
    close(fds[1]);
    double stopped = -1;
    if (child > 0) {
        if (read(fds[0], &stopped, sizeof stopped) != static_cast<ssize_t>(sizeof stopped)) {
            stopped = -1;
        }
        waitpid(child, nullptr, 0);
    }
    close(fds[0]);
    return stopped;
}

enum class Server { PulseAudio, PipeWire };

// The server of this run (VMKT_SOUND_SERVER), or nothing for a name the tests
// do not know.
std::optional<Server> serverOfThisRun() {
    const char* name = std::getenv("VMKT_SOUND_SERVER");
    if (name == nullptr || std::string(name).empty() || std::string(name) == "pulseaudio") {
        return Server::PulseAudio;
    }
    if (std::string(name) == "pipewire") {
        return Server::PipeWire;
    }
    return std::nullopt;
}

// The pilot as a WAV file (PCM mono 22050 Hz 16-bit) of the given length, for
// a server that cannot make it itself; about as loud as PulseAudio's.
std::string pilotWav(double seconds) {
    const auto frames = static_cast<std::uint32_t>(std::lround(seconds * kRecordRate));
    std::string out;
    const auto put = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
        }
    };
    out += "RIFF";
    put(36 + frames * 2, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(22050, 4);
    put(44100, 4);
    put(2, 2);
    put(16, 2);
    out += "data";
    put(frames * 2, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double v = 0.03 * std::sin(2 * std::numbers::pi * kPilotHz * i / kRecordRate);
        put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767 * v))), 2);
    }
    return out;
}

class PulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto server = serverOfThisRun();
        ASSERT_TRUE(server) << "VMKT_SOUND_SERVER is pulseaudio or pipewire";
        server_ = *server;
        dir_ = std::make_unique<test::TempDir>();
        const std::string d = dir_->path();
        setenv("HOME", d.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", d.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (d + "/state").c_str(), 1);
        if (server_ == Server::PulseAudio) {
            startPulseAudio();
        } else {
            startPipeWire();
        }
    }

    void TearDown() override {
        recorder_.reset();
        pilot_.reset();
        // The pulse server first, the bus last: each ends while what it
        // talks to is still there.
        sound_.reset();
    }

    // PulseAudio with the null sink "t" (the test world's).
    void startPulseAudio() {
        for (const char* program : {"pulseaudio", "pactl", "parec"}) {
            ASSERT_TRUE(test::findProgram(program))
                << program << " is not installed (Debian packages pulseaudio, pulseaudio-utils)";
        }
        sound_ =
            std::make_unique<test::SoundServer>(test::SoundServer::Kind::PulseAudio, dir_->path());
        ASSERT_TRUE(sound_->started()) << sound_->error();
        // The pilot, the server's first stream. A sink input renders its
        // sound ahead, a second at a time, at the volume it has then: the
        // volume is set while the sink is suspended, before it renders any.
        for (const std::vector<std::string>& command : {
                 std::vector<std::string>{"pactl", "suspend-sink", "t", "1"},
                 {"pactl", "load-module", "module-sine", "sink=t",
                  "frequency=" + std::to_string(kPilotHz)},
                 {"pactl", "set-sink-input-volume", "0", "40%"},
                 {"pactl", "suspend-sink", "t", "0"},
             }) {
            ASSERT_EQ(test::run(command), 0) << "cannot start the pilot: " << command[1];
        }
    }

    // PipeWire as a desktop session runs it: the daemon, WirePlumber (which
    // links each new stream to the default sink and wants a session bus) and
    // the pulse server, which listens on DIR/pulse/native. The null sink "t"
    // is made through the pulse server and made the default sink.
    void startPipeWire() {
        for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon",
                                    "pactl", "parec", "paplay"}) {
            ASSERT_TRUE(test::findProgram(program))
                << program
                << " is not installed (Debian packages pipewire, pipewire-pulse, wireplumber, "
                   "dbus, pulseaudio-utils)";
        }
        const std::string d = dir_->path();
        sound_ = std::make_unique<test::SoundServer>(test::SoundServer::Kind::PipeWire, d);
        ASSERT_TRUE(sound_->started()) << sound_->error();
        test::writeFile(d + "/pilot.wav", pilotWav(120));
        pilot_ = std::make_unique<test::Process>(
            std::vector<std::string>{"paplay", "-d", "t", "--latency-msec=1000",
                                     "--stream-name=pilot", d + "/pilot.wav"},
            d + "/pilot.log");
        ASSERT_TRUE(pilot_->started()) << "cannot start the pilot";
    }

    // The sound server stops answering, as a hung server or a machine too
    // busy to run it would; and goes on again. On PipeWire that is the
    // daemon, WirePlumber and the pulse server alike.
    void freezeServer() { sound_->signal(SIGSTOP); }
    void thawServer() { sound_->signal(SIGCONT); }
    // The sound server is killed, frozen or not, and gone once this returns.
    void killServer() { sound_->stop(SIGKILL); }

    // Starts recording the sink's monitor and waits until samples arrive.
    void startRecording() {
        recordFile_ = *dir_ / ("rec" + std::to_string(++recordings_) + ".wav");
        recorder_ = std::make_unique<test::Process>(
            std::vector<std::string>{"parec", "-d", "t.monitor", "--format=u8", "--rate=22050",
                                     "--channels=" + std::to_string(kRecordChannels),
                                     "--file-format=wav", "--latency-msec=10", recordFile_},
            *dir_ / "parec.log");
        ASSERT_TRUE(recorder_->started());
        ASSERT_TRUE(test::waitUntil([this] { return recordedFrames() > 2205; }, 5s))
            << "no samples from the monitor";
    }

    long recordedFrames() const {
        struct stat st {};
        return stat(recordFile_.c_str(), &st) == 0
                   ? static_cast<long>(st.st_size) / static_cast<long>(kRecordChannels)
                   : 0;
    }

    // Waits until the recording holds the given time more than it did at
    // `from` (a count of frames): the monitor streams at the sink's pace, so this
    // is the time the sink has played meanwhile.
    bool waitRecorded(long from, double seconds, std::chrono::milliseconds timeout = 10s) {
        const long target = from + std::lround(seconds * kRecordRate);
        return test::waitUntil([&] { return recordedFrames() >= target; }, timeout);
    }

    // Stops the recording once it holds all that was mixed until now: half a
    // second more of it means the recorder has caught up, however far behind
    // it was.
    Recording stopRecording() {
        EXPECT_TRUE(waitRecorded(recordedFrames(), 0.5)) << "the monitor stopped streaming";
        recorder_->stop(SIGINT);
        recorder_.reset();
        if (const char* keep = std::getenv("VMKT_KEEP_RECORDING")) {
            // Kept for listening to when a test fails.
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '-');
            test::writeFile(std::string(keep) + "/" + name + "-" + std::to_string(recordings_) +
                                ".wav",
                            test::readFile(recordFile_));
        }
        Recording rec;
        rec.samples = parseWav(test::readFile(recordFile_));
        rec.glitches = removePilot(rec.samples);
        return rec;
    }

    // Records while `act` plays. A recording in which the pilot shows a
    // glitch tells nothing of the output: the act is played again, said so,
    // up to three times in all.
    Recording recordWithoutGlitch(const std::function<void()>& act) {
        for (int attempt = 1;; ++attempt) {
            startRecording();
            act();
            Recording rec = stopRecording();
            if (rec.glitches.empty() || attempt == 3) {
                EXPECT_TRUE(rec.glitches.empty())
                    << "the recording itself lost samples three times, last at "
                    << rec.glitches.front() * 1000 / kRecordRate << " ms";
                return rec;
            }
            std::cout << "the recording lost samples at "
                      << rec.glitches.front() * 1000 / kRecordRate
                      << " ms (the pilot's phase jumped); playing again\n";
        }
    }

    Server server_ = Server::PulseAudio;
    std::unique_ptr<test::TempDir> dir_;
    // The server's processes in the order they were started: PulseAudio; or
    // the bus, PipeWire, WirePlumber and the pulse server.
    std::unique_ptr<test::SoundServer> sound_;
    std::unique_ptr<test::Process> pilot_; // PipeWire's
    std::unique_ptr<test::Process> recorder_;
    std::string recordFile_;
    int recordings_ = 0;
};

// The pilot shows a recording that lost samples wherever in a block the loss
// falls, also one that turns its phase only a little further than the
// threshold (107 samples: 13 degrees), which a loss in a block's middle
// spreads over two steps of half that. A whole recording shows nothing.
TEST(PilotTest, ShowsEveryLossOfTheRecording) {
    const double w = 2 * std::numbers::pi * kPilotHz / kRecordRate;
    std::vector<double> steady;
    for (std::size_t i = 0; i < 22050; ++i) {
        steady.push_back(0.012 * std::sin(w * static_cast<double>(i)));
    }
    std::vector<double> whole = steady;
    EXPECT_TRUE(removePilot(whole).empty());
    for (const std::size_t lost : {1u, 107u, 110u}) {
        for (const std::size_t within : {0u, 110u, 220u, 330u}) {
            std::vector<double> rec = steady;
            const auto at = static_cast<std::ptrdiff_t>(20 * kPilotBlock + within);
            rec.erase(rec.begin() + at, rec.begin() + at + static_cast<std::ptrdiff_t>(lost));
            EXPECT_FALSE(removePilot(rec).empty())
                << lost << " samples lost " << within << " into a block";
        }
    }
}

struct FormatCase {
    const char* name;
    WaveFormat format;
};

class PulseFormatTest : public PulseTest, public ::testing::WithParamInterface<FormatCase> {};

// The clip as the output hands it to the server: 8-bit samples widened to
// 16 bits (docs/sound.md), others as they are.
std::vector<std::uint8_t> handedOver(const WaveFormat& f, const std::vector<std::uint8_t>& clip) {
    if (f.bitsPerSample != 8) {
        return clip;
    }
    std::vector<std::uint8_t> out;
    for (const std::uint8_t v : clip) {
        const auto wide = static_cast<std::uint16_t>(static_cast<std::int16_t>((v - 128) * 256));
        out.push_back(static_cast<std::uint8_t>(wide & 0xFF));
        out.push_back(static_cast<std::uint8_t>(wide >> 8));
    }
    return out;
}

// How far behind the earliest playing the output handed its bytes over, in
// milliseconds: each write against the time the server could have played up
// to it had it started with the first write. 0 or less is in time.
double lateMs(const std::vector<written::Write>& writes, double bytesPerSecond) {
    double late = 0, before = 0;
    for (const auto& w : writes) {
        const double since =
            std::chrono::duration<double, std::milli>(w.at - writes.front().at).count();
        late = std::max(late, since - before * 1000 / bytesPerSecond);
        before += static_cast<double>(w.bytes.size());
    }
    return late;
}

// The clip is judged twice. What the output handed the server (every write,
// seen on its way to the library) must be the clip whole, once, in order and
// in time. The recording must hold each half of the sweep once, undistorted:
// a wrong rate, sample type or channel count would stretch or garble it and
// the correlation would stay low. The halves follow one another without a
// gap, unless the server fell behind (its thread not scheduled on a busy
// machine, PipeWire's more than PulseAudio's) or the recording did, while
// the output had handed everything over in time: that gap is the machine's,
// and the clip is played again, said so, up to three times in all.
TEST_P(PulseFormatTest, ClipArrivesWholeAndOnceInItsOwnFormat) {
    const WaveFormat f = GetParam().format;
    const double seconds = 0.25;
    const auto clip = encode(f, chirp(f.samplesPerSec, seconds));
    const auto expected = handedOver(f, clip);
    const double bytesPerSecond =
        static_cast<double>(f.avgBytesPerSec) * (f.bitsPerSample == 8 ? 2 : 1);
    const auto whole = chirp(kRecordRate, seconds);
    const std::size_t half = whole.size() / 2;
    for (int attempt = 1;; ++attempt) {
        written::take();
        startRecording();
        std::size_t underruns = 0;
        {
            PulseSoundOutput out;
            out.play(f, clip, false);
            ASSERT_TRUE(test::waitUntil([&] { return out.livePlayers() == 0; }, 5s));
            underruns = out.underruns();
        }
        const Recording rec = stopRecording();
        const auto writes = written::take();
        std::vector<std::uint8_t> sent;
        for (const auto& w : writes) {
            sent.insert(sent.end(), w.bytes.begin(), w.bytes.end());
        }
        ASSERT_TRUE(sent == expected)
            << "the output handed the server " << sent.size() << " bytes in " << writes.size()
            << " writes, not the clip's " << expected.size() << " once";
        const double late = lateMs(writes, bytesPerSecond);
        ASSERT_LE(late, 0.0) << "the output handed the clip over " << late << " ms late";
        // The server saw the stream run dry before the last sample came.
        EXPECT_EQ(underruns, 0u) << "the server ran out of the clip's samples";

        std::vector<std::size_t> at;
        std::vector<double> match;
        for (std::size_t part = 0; part < 2; ++part) {
            const std::vector<double> ref(whole.begin() + static_cast<std::ptrdiff_t>(part * half),
                                          whole.begin() +
                                              static_cast<std::ptrdiff_t>((part + 1) * half));
            const auto ncc = correlate(rec.samples, ref);
            const auto found = peaks(ncc, 0.5, whole.size());
            if (found.size() == 1) {
                at.push_back(found[0]);
                match.push_back(ncc[found[0]]);
            }
        }
        const bool heard = at.size() == 2 && match[0] > 0.9 && match[1] > 0.9;
        const double gapMs =
            heard ? (static_cast<double>(at[1]) - static_cast<double>(at[0] + half)) * 1000 /
                        kRecordRate
                  : 0;
        if (heard && std::abs(gapMs) <= 0.5) {
            return;
        }
        std::cout << "the output handed the clip over whole and in time, but the recording "
                  << (heard ? "has " + std::to_string(gapMs) + " ms between the halves"
                            : std::string("does not hold each half once"))
                  << (rec.glitches.empty() ? "" : " and lost samples itself")
                  << "; the server or the recording fell behind";
        if (attempt == 3) {
            std::cout << "\n";
            // Three recordings spoilt by the machine still show the format.
            EXPECT_TRUE(heard) << "each half of the sweep should be heard once, undistorted";
            return;
        }
        std::cout << "; playing again\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PulseFormatTest,
                         ::testing::Values(FormatCase{"u8_mono_22050", pcm(1, 22050, 8)},
                                           FormatCase{"s16_stereo_44100", pcm(2, 44100, 16)},
                                           FormatCase{"s16_mono_11025", pcm(1, 11025, 16)},
                                           FormatCase{"u8_stereo_8000", pcm(2, 8000, 8)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PulseTest, PlayersSoundTogether) {
    // Bins 10 and 25 of a 220-sample window: 1002 Hz and 2506 Hz.
    const WaveFormat f = pcm(1, 22050, 8);
    const double hzA = 10 * kRecordRate / 220, hzB = 25 * kRecordRate / 220;
    const auto a = encode(f, tone(22050, hzA, 8800, 0.3));
    const auto b = encode(f, tone(22050, hzB, 8800, 0.3));
    startRecording();
    PulseSoundOutput out;
    out.play(f, a, false);
    out.play(f, b, false);
    EXPECT_EQ(out.livePlayers(), 2u);
    ASSERT_TRUE(test::waitUntil([&] { return out.livePlayers() == 0; }, 5s));
    const Recording rec = stopRecording();

    int together = 0;
    for (std::size_t start = 0; start + 220 <= rec.samples.size(); start += 220) {
        const double ampA = goertzel(rec.samples, start, 220, 10);
        const double ampB = goertzel(rec.samples, start, 220, 25);
        if (ampA > 0.2 && ampB > 0.2) {
            ++together;
        }
    }
    // 0.4 s of each tone: most of its 40 windows hold both.
    EXPECT_GE(together, 25);
}

// How much of the output's one stream the server holds queued ahead of the
// sink, in milliseconds ("Buffer Latency" of pactl), or -1 when the output has
// no stream there.
double heldByServerMs(const std::string& dir) {
    const std::string file = dir + "/sink-inputs.txt";
    if (test::run({"sh", "-c", "LC_ALL=C pactl list sink-inputs >'" + file + "'"}) != 0) {
        return -1;
    }
    std::istringstream in(test::readFile(file));
    double held = -1, buffer = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Sink Input #", 0) == 0) {
            buffer = -1;
        } else if (const auto at = line.find("Buffer Latency: "); at != std::string::npos) {
            buffer = std::atof(line.c_str() + at + 16) / 1000.0;
        } else if (line.find("application.name = \"Vemko") != std::string::npos) {
            held = buffer;
        }
    }
    return held;
}

// A looped clip, recorded while the test process itself is stopped for a
// while, as a busy machine may leave a program unscheduled. The server holds
// a good part of a second of the stream ahead, so that a short stop leaves
// no gap (whether a machine that busy runs dry is measured by
// bench/sound_pulse_bench.cpp). Whatever the stop, the repetitions come in
// order and never early, the loop goes on afterwards, and the output counts
// every gap the recording shows; a stop longer than any buffer leaves one.
//
// What the server holds shows in the recording as well: the silence a long
// stop leaves is the stop less what the server held (and a little more while
// the output's thread waits to be scheduled again). PipeWire's pulse server
// answers 0 for a stream's buffer latency (pactl's "Buffer Latency"), so
// there the recording is the only measure of it. And a stream that runs dry
// is silent: nothing in the recording is louder than the clip itself.
struct HiccupCase {
    const char* name;
    int pauseMs;
    bool gap; // the stop is longer than the server holds: a gap must follow
};

class PulseHiccupTest : public PulseTest, public ::testing::WithParamInterface<HiccupCase> {};

TEST_P(PulseHiccupTest, LoopedPlayerRepeatsBackToBack) {
    const HiccupCase& hc = GetParam();
    const WaveFormat f = pcm(1, 22050, 8);
    const double seconds = 0.15;
    const auto clip = encode(f, chirp(22050, seconds));
    double pausedMs = 0, heldMs = -1;
    std::size_t underruns = 0;
    const Recording rec = recordWithoutGlitch([&] {
        PulseSoundOutput out;
        out.play(f, clip, true);
        ASSERT_TRUE(waitRecorded(recordedFrames(), 3 * seconds));
        // The output fills what the server asks for at once; on a busy
        // machine it may take a while to get there.
        if (server_ == Server::PulseAudio) {
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    heldMs = std::max(heldMs, heldByServerMs(dir_->path()));
                    return heldMs >= 300;
                },
                5s))
                << "the server holds " << heldMs << " ms of the stream ahead";
        }
        pausedMs = pauseThisProcess(hc.pauseMs);
        ASSERT_TRUE(waitRecorded(recordedFrames(), 3 * seconds));
        EXPECT_EQ(out.livePlayers(), 1u) << "a looped player never ends by itself";
        if (hc.gap) {
            EXPECT_TRUE(test::waitUntil([&] { return out.underruns() > 0; }, 5s));
        }
        out.stopAll();
        ASSERT_TRUE(test::waitUntil([&] { return out.livePlayers() == 0; }, 5s));
        underruns = out.underruns();
    });
    ASSERT_GE(pausedMs, hc.pauseMs) << "the stop could not be made";

    const auto length = static_cast<std::size_t>(std::lround(seconds * kRecordRate));
    const Matches m = matches(rec.samples, chirp(kRecordRate, seconds), length / 2);
    ASSERT_GE(m.at.size(), 5u) << "the clip should repeat many times; best match " << m.best;
    int late = 0;
    for (std::size_t i = 1; i < m.at.size(); ++i) {
        const auto gap = static_cast<long>(m.at[i] - m.at[i - 1]) - static_cast<long>(length);
        EXPECT_GE(gap, -3) << "repetition " << i << " came early";
        late += gap > 3;
    }
    const double silenceMs = longestSilenceMs(rec.samples);
    std::cout << "the server held " << heldMs << " ms ahead (-1: not answered); stopped for "
              << pausedMs << " ms at most; " << underruns << " underruns; " << late
              << " late repetitions; longest silence " << silenceMs << " ms\n";
    EXPECT_LT(peakOf(rec.samples), 0.6) << "the clip's peak is 0.5";
    // A stop well within what the server holds leaves no gap.
    if (pausedMs < 250) {
        EXPECT_EQ(late, 0) << "a stop of " << pausedMs << " ms left a gap";
    }
    // The loop goes on after the stop: repetitions follow it.
    EXPECT_GT(m.at.back(), m.at.front() + 4 * length);
    // A gap in the sound is an underrun of the stream, and the output counts
    // each one: a late repetition without one is the output's own fault.
    EXPECT_EQ(late > 0, underruns > 0)
        << late << " late repetitions, " << underruns << " underruns counted";
    if (hc.gap) {
        EXPECT_GE(late, 1) << "the stream ran dry, so one repetition should be late";
        EXPECT_GE(pausedMs - silenceMs, 300) << "the server held less than 300 ms ahead";
        EXPECT_LE(pausedMs - silenceMs, 450) << "the gap should be silent";
    }
}

INSTANTIATE_TEST_SUITE_P(Hiccups, PulseHiccupTest,
                         ::testing::Values(HiccupCase{"none", 0, false},
                                           HiccupCase{"of_150ms", 150, false},
                                           HiccupCase{"of_1s", 1000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// 铃声渐强: a rising player's level, as the server plays it. Beside it a
// steady reference tone at the same amplitude plays at full level, so the
// ratio of the two in each stretch of the recording is the gain the output
// applied. The rise lasts 30 s; rather than record that long, each case
// starts the player some way into its rise (Rise::risenMs) and records a
// couple of seconds of it: its start, its middle and its end at full level.
struct RiseCase {
    const char* name;
    WaveFormat format;
    Rise rise;
    double seconds; // how long the rising player is recorded
};

class PulseRiseTest : public PulseTest, public ::testing::WithParamInterface<RiseCase> {};

TEST_P(PulseRiseTest, TheGainFollowsTheRise) {
    const RiseCase& rc = GetParam();
    const WaveFormat& f = rc.format;
    // Bins 10 and 25 of a 220-sample window at 22050 Hz: 1002 Hz and 2506 Hz.
    // 8800 samples at 22050 Hz (17600 at 44100) hold whole periods of both,
    // so the loops have no seam.
    const double hzRising = 10 * kRecordRate / 220, hzSteady = 25 * kRecordRate / 220;
    const auto n = static_cast<std::size_t>(8800 * (f.samplesPerSec / 22050));
    const WaveFormat steadyFormat = pcm(1, 22050, 8);
    const auto steady = encode(steadyFormat, tone(22050, hzSteady, 8800, 0.3));
    const auto rising = encode(f, tone(f.samplesPerSec, hzRising, n, 0.3));
    std::size_t underruns = 0;
    const Recording rec = recordWithoutGlitch([&] {
        PulseSoundOutput out;
        out.play(steadyFormat, steady, true);
        ASSERT_TRUE(waitRecorded(recordedFrames(), 0.3));
        out.play(f, rising, true, rc.rise);
        // A second more: a busy server may take a while to start the stream.
        ASSERT_TRUE(waitRecorded(recordedFrames(), rc.seconds + 1.0));
        out.stopAll();
        ASSERT_TRUE(test::waitUntil([&] { return out.livePlayers() == 0; }, 5s));
        underruns = out.underruns();
    });
    ASSERT_EQ(underruns, 0u) << "a gap would move the rise against the recording";

    // 10 ms windows from the first in which the rising player is heard at
    // half its starting level or more to the last (both left out: they hold
    // part of a window); those in which the reference is not at its level
    // are left out too.
    const double heard = 0.5 * 0.3 * 渐强增益(rc.rise, 0, f.samplesPerSec);
    std::vector<std::pair<double, double>> windows; // reference, rising
    for (std::size_t at = 0; at + 220 <= rec.samples.size(); at += 220) {
        windows.emplace_back(goertzel(rec.samples, at, 220, 25),
                             goertzel(rec.samples, at, 220, 10));
    }
    std::size_t first = windows.size(), last = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].second > heard) {
            first = std::min(first, i);
            last = i;
        }
    }
    const double windowMs = 1000.0 * 220 / kRecordRate;
    std::vector<std::pair<double, double>> gains; // ms since the start, gain
    for (std::size_t i = first + 1; i < last; ++i) {
        const auto [reference, level] = windows[i];
        if (reference > 0.27 && reference < 0.33) {
            gains.emplace_back((static_cast<double>(i - first) - 0.5) * windowMs,
                               level / reference);
        }
    }
    ASSERT_GE(gains.size(), static_cast<std::size_t>(rc.seconds * 100))
        << "the rising player should be heard for " << rc.seconds << " s";

    // 100 ms blocks, each against the rule at its middle.
    std::vector<double> ms, measured;
    for (std::size_t b = 0; (b + 1) * 10 <= gains.size(); ++b) {
        double sum = 0, sinceStart = 0;
        for (std::size_t i = b * 10; i < (b + 1) * 10; ++i) {
            sum += gains[i].second;
            sinceStart += gains[i].first / 10;
        }
        ms.push_back(static_cast<double>(rc.rise.risenMs) + (rc.rise.rising ? sinceStart : 0));
        measured.push_back(sum / 10);
    }
    for (std::size_t b = 0; b < measured.size(); ++b) {
        const double expected = rc.rise.rising ? 渐强增益(ms[b]) : 1.0;
        EXPECT_NEAR(measured[b] / expected, 1.0, 0.05)
            << "at " << ms[b] << " ms the gain is " << measured[b] << ", not " << expected;
        if (rc.rise.rising && ms[b] <= 500) {
            // A tenth of the amplitude, within 2 dB, in the first half second.
            EXPECT_NEAR(20 * std::log10(measured[b] / 0.1), 0.0, 2.0) << "at " << ms[b] << " ms";
        }
        if (!rc.rise.rising || ms[b] >= 31000) {
            EXPECT_NEAR(measured[b], 1.0, 0.02) << "full level at " << ms[b] << " ms";
        }
        if (rc.rise.rising && ms[b] <= 29000) {
            EXPECT_LT(measured[b], 0.98) << "not yet full at " << ms[b] << " ms";
        }
    }
    // Growing steadily while it rises: 0.9 of full over 30 s.
    if (rc.rise.rising && ms.back() < 30000) {
        const double mx = (ms.front() + ms.back()) / 2;
        double my = 0;
        for (double g : measured) {
            my += g / static_cast<double>(measured.size());
        }
        double sxy = 0, sxx = 0;
        for (std::size_t b = 0; b < ms.size(); ++b) {
            sxy += (ms[b] - mx) * (measured[b] - my);
            sxx += (ms[b] - mx) * (ms[b] - mx);
        }
        const double perSecond = 1000 * sxy / sxx;
        std::cout << "the gain grows by " << perSecond << " a second\n";
        EXPECT_NEAR(perSecond, 0.9 / 30, 0.01);
    }
    std::cout << "gain " << measured.front() << " at " << ms.front() << " ms, " << measured.back()
              << " at " << ms.back() << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(
    Rises, PulseRiseTest,
    ::testing::Values(RiseCase{"start", pcm(1, 22050, 8), Rise{true, 0}, 1.5},
                      RiseCase{"middle_s16", pcm(2, 44100, 16), Rise{true, 15000}, 1.5},
                      RiseCase{"end", pcm(1, 22050, 8), Rise{true, 28500}, 3.5},
                      RiseCase{"not_rising", pcm(1, 22050, 8), Rise{}, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PulseTest, StopAllSilencesEveryPlayer) {
    const WaveFormat f = pcm(1, 22050, 8);
    const auto toneA = encode(f, tone(22050, 1002.27, 4400, 0.5));
    const auto toneB = encode(pcm(2, 44100, 16), tone(44100, 660, 8820, 0.3));
    startRecording();
    PulseSoundOutput out;
    out.play(f, toneA, true);
    out.play(pcm(2, 44100, 16), toneB, true);
    ASSERT_TRUE(waitRecorded(recordedFrames(), 0.6));
    out.stopAll();
    ASSERT_TRUE(test::waitUntil([&] { return out.livePlayers() == 0; }, 5s));
    const Recording rec = stopRecording();

    std::size_t lastLoud = 0, firstLoud = rec.samples.size();
    for (std::size_t i = 0; i < rec.samples.size(); ++i) {
        if (std::abs(rec.samples[i]) > 0.05) {
            lastLoud = i;
            firstLoud = std::min(firstLoud, i);
        }
    }
    ASSERT_GT(lastLoud, firstLoud + static_cast<std::size_t>(0.4 * kRecordRate))
        << "the tones should sound for over 0.4 s";
    // The recording runs on for half a second after the players ended: the
    // loops must not sound in it. How soon the silence comes is measured by
    // bench/sound_pulse_bench.cpp.
    EXPECT_GT(rec.samples.size() - lastLoud, static_cast<std::size_t>(0.4 * kRecordRate))
        << "the tones should have stopped";
}

// The clients the server has, by the name they gave: how many are this
// program's players' connection.
int serverClientsNamed(const std::string& name) {
    test::TempDir d;
    const std::string file = d / "clients";
    if (test::run({"sh", "-c", "LC_ALL=C pactl list clients >'" + file + "'"}) != 0)
        return -1;
    const std::string all = test::readFile(file);
    int n = 0;
    for (std::size_t at = 0;
         (at = all.find("application.name = \"" + name + "\"", at)) != std::string::npos; ++at)
        ++n;
    return n;
}

// The players' connection is made by the warm-up before a sound and closed
// once the clock lets go and the sound has ended: no connection to the server
// stays open while no alarm is near.
TEST_F(PulseTest, TheWarmUpsConnectionClosesAtTheCoolDown) {
    const WaveFormat f = pcm(1, 22050, 8);
    const auto beep = encode(f, tone(22050, 880, 2205, 0.3));
    PulseSoundOutput out;
    auto ours = [] {
        return serverClientsNamed("Vemko闹钟");
    };
    ASSERT_EQ(ours(), 0);
    out.warmUp();
    EXPECT_TRUE(out.connected());
    EXPECT_TRUE(test::waitUntil([&] { return ours() == 1; }, 5s)) << "no connection made";
    // An alarm's sound on it, stopped, and the clock lets go.
    out.play(f, beep, true);
    ASSERT_TRUE(test::waitUntil([&] { return out.livePlayers() == 1; }, 5s));
    EXPECT_EQ(ours(), 1);
    out.stopAll();
    out.coolDown();
    EXPECT_TRUE(test::waitUntil([&] { return !out.connected() && ours() == 0; }, 5s))
        << "the connection stayed open";
    // A sound without a warm-up (a preview) connects, and closes when it ends.
    out.play(f, beep, false);
    EXPECT_TRUE(test::waitUntil([&] { return out.livePlayers() == 0; }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return !out.connected() && ours() == 0; }, 5s));
}

TEST_F(PulseTest, ClickIsTheClipOfTheClick) {
    const auto click = clickSignal();
    ASSERT_FALSE(click.empty());
    startRecording();
    PulseSoundOutput out;
    out.click();
    EXPECT_EQ(out.livePlayers(), 0u) << "the click is none of the players of play()";
    ASSERT_TRUE(test::waitUntil([&] { return out.liveClicks() == 0; }, 5s));
    const Recording rec = stopRecording();
    const Matches m = matches(rec.samples, click, click.size());
    EXPECT_EQ(m.at.size(), 1u) << "best match " << m.best;
    EXPECT_GT(peakOf(rec.samples), 0.1) << "the click should be heard";
    EXPECT_LT(peakOf(rec.samples), 0.5) << "a soft tick";
}

// Clicking "停止" plays the click and then stops every sound: the click is
// not one of the sounds it stops.
TEST_F(PulseTest, AClickFollowedAtOnceByStopAllIsStillHeard) {
    const auto click = clickSignal();
    startRecording();
    PulseSoundOutput out;
    out.click();
    out.stopAll();
    ASSERT_TRUE(test::waitUntil([&] { return out.liveClicks() == 0; }, 5s));
    const Recording rec = stopRecording();
    const Matches m = matches(rec.samples, click, click.size());
    EXPECT_EQ(m.at.size(), 1u) << "the click should be heard once; best match " << m.best;
}

// While the server does not answer, the first click waits for it and later
// ones are skipped; once it answers, one click sounds, not a burst.
TEST_F(PulseTest, ClicksWhileTheServerIsFrozenSoundOnce) {
    const auto click = clickSignal();
    PulseSoundOutput out;
    startRecording();
    freezeServer();
    for (int i = 0; i < 5; ++i) {
        out.click();
    }
    EXPECT_EQ(out.liveClicks(), 1u);
    thawServer();
    ASSERT_TRUE(test::waitUntil([&] { return out.liveClicks() == 0; }, 10s));
    const Recording rec = stopRecording();
    EXPECT_EQ(matches(rec.samples, click, click.size()).at.size(), 1u);
}

TEST_F(PulseTest, UnsupportedFormatsStartNoPlayer) {
    const std::vector<std::uint8_t> bytes(4000, 0);
    WaveFormat float32 = pcm(1, 22050, 32);
    float32.formatTag = 3;
    WaveFormat adpcm = pcm(1, 22050, 8);
    adpcm.formatTag = 2;
    PulseSoundOutput out;
    for (const WaveFormat& f :
         {float32, adpcm, pcm(1, 22050, 24), pcm(0, 22050, 16), pcm(1, 0, 16), pcm(64, 22050, 8)}) {
        out.play(f, bytes, true);
        EXPECT_EQ(out.livePlayers(), 0u)
            << "tag " << f.formatTag << " bits " << f.bitsPerSample << " channels " << f.channels
            << " rate " << f.samplesPerSec;
    }
    // Too short for a single frame.
    out.play(pcm(2, 22050, 16), std::span(bytes).first(3), false);
    EXPECT_EQ(out.livePlayers(), 0u);
}

TEST_F(PulseTest, WithTheServerGoneEveryPlayerEnds) {
    const WaveFormat f = pcm(1, 22050, 8);
    const auto clip = encode(f, tone(22050, 440, 2205, 0.3));
    killServer();
    const std::size_t threads = threadsOfThisProcess();
    PulseSoundOutput out;
    for (int i = 0; i < 2000; ++i) {
        out.play(f, clip, i % 2 == 0);
        if (i % 100 == 0) {
            out.click();
        }
    }
    EXPECT_LE(threadsOfThisProcess(), threads + 2);
    EXPECT_TRUE(
        test::waitUntil([&] { return out.livePlayers() == 0 && out.liveClicks() == 0; }, 10s))
        << out.livePlayers() << " players and " << out.liveClicks() << " clicks left";
}

// A server that takes the connection and then stops answering: a thousand
// clicks and previews leave two threads and a handful of waiting players, the
// output goes on answering, and the alarm asked for meanwhile sounds once the
// server answers again.
struct FrozenCase {
    const char* name;
    bool connectedBefore; // the output had already played when the server froze
};

class PulseFrozenTest : public PulseTest, public ::testing::WithParamInterface<FrozenCase> {};

TEST_P(PulseFrozenTest, SoundsPileUpBoundedAndTheAlarmSoundsOnceTheServerAnswers) {
    const WaveFormat f = pcm(1, 22050, 8);
    // Bins 25 and 10 of a 220-sample window: 2506 Hz and 1002 Hz.
    const auto preview = encode(f, tone(22050, 25 * kRecordRate / 220, 1102, 0.3));
    const auto alarm = encode(f, tone(22050, 10 * kRecordRate / 220, 22050, 0.3));
    PulseSoundOutput out;
    if (GetParam().connectedBefore) {
        out.click();
        out.play(f, preview, false);
        ASSERT_TRUE(
            test::waitUntil([&] { return out.livePlayers() == 0 && out.liveClicks() == 0; }, 5s));
    }
    const std::size_t threads = threadsOfThisProcess();
    startRecording();

    freezeServer();
    for (int i = 0; i < 1000; ++i) {
        out.click();
        out.play(f, preview, false);
    }
    EXPECT_LE(threadsOfThisProcess(), threads + 2);
    EXPECT_LE(out.livePlayers(), PulseSoundOutput::kMaxWaiting + 1);
    EXPECT_LE(out.liveClicks(), 1u);
    {
        // Another output made and dropped meanwhile holds nothing up.
        PulseSoundOutput other;
        other.play(f, alarm, true);
        other.click();
    }
    out.play(f, alarm, true);

    thawServer();
    ASSERT_TRUE(test::waitUntil([&] { return out.livePlayers() == 1; }, 10s))
        << "the previews should have played out, leaving the alarm";
    ASSERT_TRUE(waitRecorded(recordedFrames(), 1.0));
    out.stopAll();
    ASSERT_TRUE(test::waitUntil([&] { return out.livePlayers() == 0; }, 10s));
    const Recording rec = stopRecording();
    // Most of the second that it was given.
    EXPECT_GE(windowsWith(rec.samples, 10), 60) << "the alarm should sound";
}

INSTANTIATE_TEST_SUITE_P(Frozen, PulseFrozenTest,
                         ::testing::Values(FrozenCase{"after_playing", true},
                                           FrozenCase{"before_connecting", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PulseTest, PlayersEndWhenAFrozenServerIsKilled) {
    const WaveFormat f = pcm(1, 22050, 8);
    const auto clip = encode(f, tone(22050, 440, 2205, 0.3));
    PulseSoundOutput out;
    // Readied for an alarm, as the clock does: the connection stays open
    // between the sounds.
    out.warmUp();
    out.play(f, clip, false);
    ASSERT_TRUE(test::waitUntil([&] { return out.livePlayers() == 0; }, 5s));
    freezeServer();
    out.play(f, clip, true);
    out.play(f, clip, false);
    out.click();
    out.stopAll();
    EXPECT_EQ(out.livePlayers(), 1u) << "the one the server was asked to create is left";
    killServer();
    EXPECT_TRUE(
        test::waitUntil([&] { return out.livePlayers() == 0 && out.liveClicks() == 0; }, 5s));
}

} // namespace
} // namespace vmkt
