#include "platform/linux/sound_pulse.h"

#include "audio/clips.h"
#include "audio/rise.h"
#include "audio/wave.h"

#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

namespace vmkt {

namespace {

constexpr const char* kClientName = "Vemko闹钟";

// The buffers of a stream. The server keeps up to kBufferMs of each stream's
// sound queued ahead of the sink, so that a client thread that is not
// scheduled for a while (a busy machine) does not leave a gap in the alarm;
// the samples are all in memory, so the whole buffer is filled as soon as the
// server asks. Playing starts once kStartMs is queued, so the first sample
// comes quickly. In early-request mode the server sets the sink's own latency
// to the minimum request, kRequestMs: that is how far ahead of the listener
// the sink mixes, and so how long a stream that is stopped (and dropped with
// everything it had queued) may still be heard. It is also how often the
// server asks a ringing stream for more, waking the player's thread: a
// shorter request costs a ringing program CPU time for every wake-up, for a
// stop heard only a little sooner (bench/README.md has the measurement).
constexpr std::uint32_t kBufferMs = 400;
constexpr std::uint32_t kStartMs = 10;
constexpr std::uint32_t kRequestMs = 20;

constexpr std::uint16_t kWaveFormatPcm = 1;

// Unsigned 8-bit samples reach the server as signed 16-bit ones. PipeWire's
// pulse server fills a stream that runs dry with zero bytes whatever its
// format, and in unsigned 8-bit zero is the lowest value, not silence: a gap
// in an 8-bit alarm would be heard as a loud thump there. Zero is silence in
// 16-bit on every server.
constexpr std::size_t kWidenSamples = 2048;

pa_sample_spec streamSpecOf(const pa_sample_spec& format) {
    pa_sample_spec stream = format;
    if (format.format == PA_SAMPLE_U8) {
        stream.format = PA_SAMPLE_S16NE;
    }
    return stream;
}

std::uint32_t bytesFor(const pa_sample_spec& format, std::uint32_t ms) {
    const std::size_t frame = pa_frame_size(&format);
    const std::size_t frames = std::max<std::size_t>(1, std::size_t{format.rate} * ms / 1000);
    return static_cast<std::uint32_t>(frames * frame);
}

std::optional<pa_sample_spec> sampleSpecOf(const WaveFormat& wave) {
    if (wave.formatTag != kWaveFormatPcm) {
        return std::nullopt;
    }
    pa_sample_spec format{};
    switch (wave.bitsPerSample) {
    case 8:
        format.format = PA_SAMPLE_U8;
        break;
    case 16:
        format.format = PA_SAMPLE_S16LE;
        break;
    default:
        return std::nullopt;
    }
    if (wave.channels == 0 || wave.channels > PA_CHANNELS_MAX || wave.samplesPerSec == 0 ||
        wave.samplesPerSec > PA_RATE_MAX) {
        return std::nullopt;
    }
    format.channels = static_cast<std::uint8_t>(wave.channels);
    format.rate = wave.samplesPerSec;
    if (pa_sample_spec_valid(&format) == 0) {
        return std::nullopt;
    }
    return format;
}

// The wave format of samples the server takes as they are (signed 16-bit
// little-endian), for scaling them.
WaveFormat waveFormatOf(const pa_sample_spec& format) {
    WaveFormat f;
    f.formatTag = kWaveFormatPcm;
    f.channels = format.channels;
    f.samplesPerSec = format.rate;
    f.bitsPerSample = static_cast<std::uint16_t>(pa_sample_size(&format) * 8);
    f.blockAlign = static_cast<std::uint16_t>(pa_frame_size(&format));
    f.avgBytesPerSec = format.rate * f.blockAlign;
    return f;
}

class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~MainloopLock() { pa_threaded_mainloop_unlock(loop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

} // namespace

// One connection to the server with the thread that serves it, and the
// players on it. Every player is a playback stream; the server mixes them.
// The thread only reacts to the server (a request for samples, a stream that
// is ready or gone), so it never blocks, whatever the server does. Streams
// are created one at a time: while the server has not answered for one, the
// next players wait here, at most kMaxWaiting of them, so a server that has
// stopped answering is not sent an ever longer list of streams to create.
class PulseSoundOutput::Connection {
public:
    Connection(const char* threadName, const char* streamName)
        : threadName_(threadName), streamName_(streamName) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void play(const pa_sample_spec& format, std::span<const std::uint8_t> samples, bool looped,
              Rise rise);
    // Starts a player in place of the ones sounding, unless one is still
    // waiting for the server to start it: then nothing happens.
    void replace(const pa_sample_spec& format, std::span<const std::uint8_t> samples);
    void stopAll();
    void warm();
    void cool();
    bool connected() const;
    std::size_t live() const;
    std::size_t underruns() const { return underruns_.load(); }

private:
    enum class State { Waiting, Creating, Playing };
    struct Player {
        Connection* owner;
        pa_sample_spec spec; // of the samples; the stream's is streamSpecOf(spec)
        std::span<const std::uint8_t> samples;
        bool looped;
        Rise rise;
        State state = State::Waiting;
        bool stop = false;
        bool written = false; // the last sample has been handed to the server
        std::size_t position = 0;
        std::uint64_t frames = 0; // handed to the server so far
        pa_stream* stream = nullptr;
    };
    using Players = std::list<Player>;

    bool startThread();
    // The main loop, or null while no thread has been started.
    pa_threaded_mainloop* loop() const;
    void add(const pa_sample_spec& format, std::span<const std::uint8_t> samples, bool looped,
             Rise rise);
    void connect();
    void dropConnection();
    // Closes the connection when the clock has let go and no player is left.
    void closeIfIdle();
    void createStreams();
    void stopPlayers();
    void end(Players::iterator player);
    Players::iterator find(const Player* player);

    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* player);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* player);
    static void onUnderflow(pa_stream* stream, void* player);
    static void onDrained(pa_stream* stream, int success, void* self);

    const char* threadName_;
    const char* streamName_;
    mutable std::mutex startMutex_;
    pa_threaded_mainloop* loop_ = nullptr;
    // Everything below is used with the main loop's lock held.
    pa_context* context_ = nullptr;
    Players players_;
    // No warm-up holds the connection: it closes once no player is left.
    bool cold_ = true;
    std::atomic<std::size_t> underruns_{0};
};

PulseSoundOutput::Connection::~Connection() {
    if (loop_ == nullptr) {
        return;
    }
    // With the thread gone nothing else touches the streams; closing the
    // connection makes the server drop them, with all they had queued.
    pa_threaded_mainloop_stop(loop_);
    for (Player& p : players_) {
        if (p.stream != nullptr) {
            pa_stream_set_state_callback(p.stream, nullptr, nullptr);
            pa_stream_set_write_callback(p.stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(p.stream, nullptr, nullptr);
            pa_stream_unref(p.stream);
        }
    }
    players_.clear();
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_free(loop_);
}

bool PulseSoundOutput::Connection::startThread() {
    std::lock_guard lock(startMutex_);
    if (loop_ != nullptr) {
        return true;
    }
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (loop == nullptr) {
        return false;
    }
    pa_threaded_mainloop_set_name(loop, threadName_);
    if (pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        return false;
    }
    loop_ = loop;
    return true;
}

pa_threaded_mainloop* PulseSoundOutput::Connection::loop() const {
    std::lock_guard lock(startMutex_);
    return loop_;
}

void PulseSoundOutput::Connection::play(const pa_sample_spec& format,
                                        std::span<const std::uint8_t> samples, bool looped,
                                        Rise rise) {
    if (!startThread()) {
        return;
    }
    MainloopLock lock(loop_);
    add(format, samples, looped, rise);
}

void PulseSoundOutput::Connection::replace(const pa_sample_spec& format,
                                           std::span<const std::uint8_t> samples) {
    if (!startThread()) {
        return;
    }
    MainloopLock lock(loop_);
    for (const Player& p : players_) {
        if (p.state != State::Playing) {
            return;
        }
    }
    stopPlayers();
    add(format, samples, false, Rise{});
}

void PulseSoundOutput::Connection::stopAll() {
    if (pa_threaded_mainloop* loop = this->loop()) {
        MainloopLock lock(loop);
        stopPlayers();
    }
}

void PulseSoundOutput::Connection::warm() {
    if (!startThread()) {
        return;
    }
    MainloopLock lock(loop_);
    cold_ = false;
    if (context_ == nullptr) {
        connect();
    }
}

void PulseSoundOutput::Connection::cool() {
    if (pa_threaded_mainloop* loop = this->loop()) {
        MainloopLock lock(loop);
        cold_ = true;
        closeIfIdle();
    }
}

bool PulseSoundOutput::Connection::connected() const {
    pa_threaded_mainloop* loop = this->loop();
    if (loop == nullptr) {
        return false;
    }
    MainloopLock lock(loop);
    return context_ != nullptr;
}

void PulseSoundOutput::Connection::closeIfIdle() {
    if (!cold_ || !players_.empty() || context_ == nullptr) {
        return;
    }
    pa_context* context = context_;
    context_ = nullptr;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

std::size_t PulseSoundOutput::Connection::live() const {
    pa_threaded_mainloop* loop = this->loop();
    if (loop == nullptr) {
        return 0;
    }
    MainloopLock lock(loop);
    return players_.size();
}

void PulseSoundOutput::Connection::add(const pa_sample_spec& format,
                                       std::span<const std::uint8_t> samples, bool looped,
                                       Rise rise) {
    const auto waiting = [](const Player& p) {
        return p.state == State::Waiting;
    };
    if (static_cast<std::size_t>(std::count_if(players_.begin(), players_.end(), waiting)) >=
        kMaxWaiting) {
        players_.erase(std::find_if(players_.begin(), players_.end(), waiting));
    }
    players_.push_back(Player{this, format, samples, looped, rise});
    if (context_ == nullptr) {
        connect();
    } else {
        createStreams();
    }
}

// A new connection; the players wait until it is ready. A connection that
// fails takes its players with it, and the next play tries again.
void PulseSoundOutput::Connection::connect() {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), kClientName);
    if (context_ == nullptr) {
        players_.remove_if([](const Player& p) { return p.stream == nullptr; });
        return;
    }
    pa_context_set_state_callback(context_, onContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        dropConnection();
    }
}

void PulseSoundOutput::Connection::dropConnection() {
    if (context_ == nullptr) {
        return;
    }
    pa_context* context = context_;
    context_ = nullptr;
    pa_context_set_state_callback(context, nullptr, nullptr);
    // The players with a stream hear of the failure from their stream.
    players_.remove_if([](const Player& p) { return p.stream == nullptr; });
    pa_context_unref(context);
}

void PulseSoundOutput::Connection::createStreams() {
    if (context_ == nullptr || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return;
    }
    for (;;) {
        for (const Player& p : players_) {
            if (p.state == State::Creating) {
                return;
            }
        }
        const auto next = std::find_if(players_.begin(), players_.end(),
                                       [](const Player& p) { return p.state == State::Waiting; });
        if (next == players_.end()) {
            return;
        }
        Player& p = *next;
        const pa_sample_spec format = streamSpecOf(p.spec);
        p.stream = pa_stream_new(context_, streamName_, &format, nullptr);
        if (p.stream == nullptr) {
            end(next);
            continue;
        }
        pa_stream_set_state_callback(p.stream, onStreamState, &p);
        pa_stream_set_write_callback(p.stream, onWrite, &p);
        pa_stream_set_underflow_callback(p.stream, onUnderflow, &p);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = bytesFor(format, kBufferMs);
        attr.prebuf = bytesFor(format, kStartMs);
        attr.minreq = bytesFor(format, kRequestMs);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        p.state = State::Creating;
        if (pa_stream_connect_playback(p.stream, nullptr, &attr, PA_STREAM_EARLY_REQUESTS, nullptr,
                                       nullptr) < 0) {
            end(next);
        }
    }
}

void PulseSoundOutput::Connection::stopPlayers() {
    std::vector<pa_stream*> sounding;
    for (auto it = players_.begin(); it != players_.end();) {
        if (it->state == State::Waiting) {
            it = players_.erase(it);
            continue;
        }
        // A stream still being created is ended as soon as it is ready.
        if (it->state == State::Playing && !it->stop) {
            sounding.push_back(pa_stream_ref(it->stream));
        }
        it->stop = true;
        ++it;
    }
    // The server drops a disconnected stream with all it had queued; the
    // player ends when the server confirms it.
    for (pa_stream* s : sounding) {
        pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
    closeIfIdle();
}

void PulseSoundOutput::Connection::end(Players::iterator player) {
    if (player == players_.end()) {
        return;
    }
    if (player->stream != nullptr) {
        pa_stream_set_state_callback(player->stream, nullptr, nullptr);
        pa_stream_set_write_callback(player->stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(player->stream, nullptr, nullptr);
        pa_stream_unref(player->stream);
    }
    players_.erase(player);
    closeIfIdle();
}

PulseSoundOutput::Connection::Players::iterator
PulseSoundOutput::Connection::find(const Player* player) {
    return std::find_if(players_.begin(), players_.end(),
                        [player](const Player& p) { return &p == player; });
}

void PulseSoundOutput::Connection::onContextState(pa_context* context, void* self) {
    auto* c = static_cast<Connection*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        c->createStreams();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        c->dropConnection();
        break;
    default:
        break;
    }
}

void PulseSoundOutput::Connection::onStreamState(pa_stream* stream, void* player) {
    auto* p = static_cast<Player*>(player);
    Connection* c = p->owner;
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        p->state = State::Playing;
        if (p->stop) {
            pa_stream_disconnect(stream);
        }
        c->createStreams();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        c->end(c->find(p));
        c->createStreams();
        break;
    default:
        break;
    }
}

// Hands the server the samples it asks for, wrapping round for a loop; once
// the last pass is handed over, the stream plays out what it holds and ends.
// The server asks in whole frames of the stream. A rising player's samples
// are scaled on the way, by the gain of the frame they belong to.
void PulseSoundOutput::Connection::onWrite(pa_stream* stream, std::size_t bytes, void* player) {
    auto* p = static_cast<Player*>(player);
    const bool widen = p->spec.format == PA_SAMPLE_U8;
    const std::size_t channels = p->spec.channels;
    const std::size_t frame = pa_frame_size(&p->spec);
    std::array<std::int16_t, kWidenSamples> wide;
    while (bytes > 0 && !p->stop && !p->written) {
        const std::size_t left = p->samples.size() - p->position;
        const bool full = 渐强已满(p->rise, p->frames, p->spec.rate);
        std::size_t n = 0; // bytes of the samples handed over
        int result = 0;
        if (widen) {
            n = std::min({bytes / sizeof wide[0], left, wide.size()});
            n -= n % channels;
            if (n == 0) {
                return;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const int v = (p->samples[p->position + i] - 128) * 256;
                wide[i] = static_cast<std::int16_t>(
                    full ? v
                         : std::lround(v *
                                       渐强增益(p->rise, p->frames + i / channels, p->spec.rate)));
            }
            result = pa_stream_write(stream, wide.data(), n * sizeof wide[0], nullptr, 0,
                                     PA_SEEK_RELATIVE);
            bytes -= n * sizeof wide[0];
        } else if (!full) {
            // Signed 16-bit: scaled in a copy, the clip itself is constant.
            auto* scaled = reinterpret_cast<std::uint8_t*>(wide.data());
            n = std::min({bytes, left, sizeof wide});
            n -= n % frame;
            if (n == 0) {
                return;
            }
            std::copy_n(p->samples.data() + p->position, n, scaled);
            施加渐强(std::span(scaled, n), waveFormatOf(p->spec), p->rise, p->frames);
            result = pa_stream_write(stream, scaled, n, nullptr, 0, PA_SEEK_RELATIVE);
            bytes -= n;
        } else {
            n = std::min(bytes, left);
            result = pa_stream_write(stream, p->samples.data() + p->position, n, nullptr, 0,
                                     PA_SEEK_RELATIVE);
            bytes -= n;
        }
        if (result < 0) {
            return;
        }
        p->frames += n / frame;
        p->position += n;
        if (p->position < p->samples.size()) {
            continue;
        }
        p->position = 0;
        if (!p->looped) {
            p->written = true;
            if (pa_operation* o = pa_stream_drain(stream, onDrained, p->owner)) {
                pa_operation_unref(o);
            }
        }
    }
}

void PulseSoundOutput::Connection::onUnderflow(pa_stream*, void* player) {
    auto* p = static_cast<Player*>(player);
    // Running dry after the last sample is the end of the sound, not a gap.
    if (!p->written && !p->stop) {
        ++p->owner->underruns_;
    }
}

// Found by its stream, which the drain holds on to: the player may have been
// stopped and ended meanwhile.
void PulseSoundOutput::Connection::onDrained(pa_stream* stream, int, void* self) {
    auto* c = static_cast<Connection*>(self);
    for (Player& p : c->players_) {
        if (p.stream == stream && !p.stop) {
            p.stop = true;
            pa_stream_disconnect(stream);
            return;
        }
    }
}

PulseSoundOutput::PulseSoundOutput()
    : players_(std::make_unique<Connection>("vmkt-sound", "闹铃")),
      clicks_(std::make_unique<Connection>("vmkt-click", "按钮声")) {}

PulseSoundOutput::~PulseSoundOutput() = default;

void PulseSoundOutput::play(const WaveFormat& wave, std::span<const std::uint8_t> samples,
                            bool looped, Rise rise) {
    const auto format = sampleSpecOf(wave);
    if (!format) {
        return;
    }
    const std::size_t frame = pa_frame_size(&*format);
    samples = samples.first(samples.size() / frame * frame);
    if (samples.empty()) {
        return;
    }
    players_->play(*format, samples, looped, rise);
}

void PulseSoundOutput::stopAll() {
    players_->stopAll();
}

void PulseSoundOutput::warmUp() {
    players_->warm();
}

void PulseSoundOutput::coolDown() {
    players_->cool();
}

bool PulseSoundOutput::connected() const {
    return players_->connected();
}

void PulseSoundOutput::click() {
    static const auto wave = 解析波形(点击声);
    if (!wave) {
        return;
    }
    if (const auto format = sampleSpecOf(wave->format)) {
        clicks_->replace(*format, wave->samples);
    }
}

std::size_t PulseSoundOutput::livePlayers() const {
    return players_->live();
}

std::size_t PulseSoundOutput::liveClicks() const {
    return clicks_->live();
}

std::size_t PulseSoundOutput::underruns() const {
    return players_->underruns() + clicks_->underruns();
}

} // namespace vmkt
