/*
 * Implements PulseWatch on a PulseAudio threaded main loop: start connects a context, subscribes
 * to sink input events, asks the server for its default sink and that sink's monitor, and records
 * the monitor as 16-bit stereo. The loop's thread runs the callbacks, which scan each fragment
 * frame by frame, turn loud and silent runs into SoundOn, SoundOff and gap counts, and pass events
 * to onEvent. Callers reach the shared State only under the main loop lock. start must succeed
 * before sinkLatencyUs and takeGaps report anything, and stop frees everything and resets State so
 * start can run again.
 */
#include "bench/pulse_watch.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vmkt::bench {

namespace {

// Rate and channel count fix what a frame is: at 44100 Hz a frame is one stereo pair of 16-bit
// samples, 4 bytes.
constexpr std::uint32_t kRate = 44100;
constexpr std::uint8_t kChannels = 2;
// Asked of the server as the record fragment size, which comes to about 88 frames.
constexpr std::uint32_t kFragmentMs = 2;
// A sample louder than this is sound (about -60 dBFS); silence from the
// players is exact zeros.
constexpr int kLoud = 32;
// Sound has ended once this much silence has followed it.
constexpr std::uint32_t kSilenceHoldMs = 50;
// A silence this long between loud samples is a gap; the benchmarks' steady
// tone has none of its own.
constexpr std::uint32_t kGapMs = 2;

} // namespace

// Fields written by callbacks on the loop's thread and read by callers under the lock.
struct PulseWatch::State {
    PulseWatch* owner = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* record = nullptr;
    bool sounding = false;
    std::int64_t lastLoudNs = 0;
    std::uint64_t silentFrames = 0;
    // -1 stands for "not reported", both before any answer and when the sink query fails.
    std::int64_t sinkLatencyUs = -1;
    bool heard = false; // a loud sample has come in
    Gaps gaps;

    // Runs on the loop's thread with the lock held, so onEvent must not take the loop lock itself.
    void emit(Kind kind, std::int64_t ns, std::uint32_t input = 0) {
        if (owner->onEvent)
            owner->onEvent(Event{kind, ns, input});
    }

    // Only wakes the wait loop in start, which then reads the new state itself.
    static void contextState(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<State*>(self)->loop, 0);
    }
    static void streamState(pa_stream*, void* self) {
        pa_threaded_mainloop_signal(static_cast<State*>(self)->loop, 0);
    }
    static void subscribed(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                           void* self) {
        // The instant is taken before any filtering, as near the server's notice as this client
        // can get.
        const std::int64_t now = monotonicNs();
        auto* s = static_cast<State*>(self);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            return;
        const auto what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (what == PA_SUBSCRIPTION_EVENT_NEW)
            s->emit(Kind::NewInput, now, index);
        else if (what == PA_SUBSCRIPTION_EVENT_REMOVE)
            s->emit(Kind::RemovedInput, now, index);
    }
    // One timestamp serves every chunk drained in this call, so a SoundOn found late in the buffer
    // carries the callback's time, not the sample's.
    static void readable(pa_stream* stream, std::size_t, void* self) {
        const std::int64_t now = monotonicNs();
        auto* s = static_cast<State*>(self);
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            // A failed peek or an empty one stops the drain; nothing is dropped then.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            if (data)
                s->look(static_cast<const std::int16_t*>(data), bytes / sizeof(std::int16_t), now);
            else // a hole: as much silence
                s->quiet(bytes / sizeof(std::int16_t) / kChannels);
            pa_stream_drop(stream);
        }
    }
    // A frame is loud if any channel goes past ±kLoud: the pair (10, -40) is loud, (32, -32) is
    // not.
    void look(const std::int16_t* samples, std::size_t count, std::int64_t now) {
        const std::size_t frames = count / kChannels;
        for (std::size_t f = 0; f < frames; ++f) {
            bool loud = false;
            for (std::size_t c = 0; c < kChannels; ++c) {
                const int v = samples[f * kChannels + c];
                loud = loud || v > kLoud || v < -kLoud;
            }
            if (loud) {
                if (!sounding) {
                    sounding = true;
                    emit(Kind::SoundOn, now);
                }
                // With kGapMs at 2, a silence needs 88 frames to count; 441 silent frames count as
                // one gap of 10 ms. The first loud sample ever opens no gap, since heard is still
                // false.
                if (heard && silentFrames >= std::uint64_t{kRate} * kGapMs / 1000) {
                    const double ms = static_cast<double>(silentFrames) * 1000.0 / kRate;
                    ++gaps.count;
                    gaps.totalMs += ms;
                    gaps.longestMs = std::max(gaps.longestMs, ms);
                }
                heard = true;
                lastLoudNs = now;
                silentFrames = 0;
            } else {
                // silentFrames keeps growing through SoundOff, so a pause between two sounds is
                // counted as one gap when the next loud frame comes.
                quiet(1);
            }
        }
    }
    void quiet(std::uint64_t frames) {
        silentFrames += frames;
        // 50 ms is 2205 frames; the event goes out once, because sounding is cleared, and carries
        // the last loud instant rather than now.
        if (sounding && silentFrames >= std::uint64_t{kRate} * kSilenceHoldMs / 1000) {
            sounding = false;
            emit(Kind::SoundOff, lastLoudNs);
        }
    }
    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* s = static_cast<State*>(self);
        if (info) {
            s->sinkLatencyUs = static_cast<std::int64_t>(info->configured_latency);
            s->monitor = info->monitor_source_name ? info->monitor_source_name : "";
        }
        // The callback runs once per sink and once more with eol set; only the end wakes await.
        if (eol)
            pa_threaded_mainloop_signal(s->loop, 0);
    }
    static void serverInfo(pa_context*, const pa_server_info* info, void* self) {
        auto* s = static_cast<State*>(self);
        if (info) {
            s->sink = info->default_sink_name ? info->default_sink_name : "";
            // PulseAudio's name has no version in it; PipeWire's does.
            s->serverName = info->server_name ? info->server_name : "";
            // E.g. "pulseaudio" with version "16.1" becomes "pulseaudio 16.1", while a name
            // holding digits is kept as it is.
            if (s->serverName.find_first_of("0123456789") == std::string::npos &&
                info->server_version)
                s->serverName += std::string(" ") + info->server_version;
        }
        pa_threaded_mainloop_signal(s->loop, 0);
    }
    // Runs the operation to its end; the lock is held.
    void await(pa_operation* op) {
        // A null operation leaves the fields as askSink cleared them.
        if (!op)
            return;
        // The wait gives up the lock while blocked, so the callbacks can run and signal.
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
    }
    // The default sink, its monitor and its latency, asked by name: not every
    // server knows the names @DEFAULT_SINK@ and @DEFAULT_MONITOR@ (PipeWire's
    // pulse server does not know the second).
    void askSink() {
        // Clearing first means a failed query leaves empty names and -1, which start reads as no
        // default sink.
        sink.clear();
        monitor.clear();
        sinkLatencyUs = -1;
        await(pa_context_get_server_info(context, &State::serverInfo, this));
        // The sink query is made only after the server has named the sink, since it needs that
        // name.
        if (!sink.empty())
            await(pa_context_get_sink_info_by_name(context, sink.c_str(), &State::sinkInfo, this));
    }
    std::string sink;
    std::string monitor;
    std::string serverName;
};

PulseWatch::PulseWatch() : state_(std::make_unique<State>()) {
    // Lets the static callbacks, given only State, reach onEvent.
    state_->owner = this;
}

PulseWatch::~PulseWatch() {
    stop();
}

bool PulseWatch::start(std::string& error) {
    State& s = *state_;
    s.loop = pa_threaded_mainloop_new();
    if (!s.loop) {
        error = "no main loop";
        return false;
    }
    // Locking before the context exists keeps the loop's thread from signalling before the waits
    // below are in place.
    pa_threaded_mainloop_lock(s.loop);
    s.context = pa_context_new(pa_threaded_mainloop_get_api(s.loop), "vmkt-bench");
    pa_context_set_state_callback(s.context, &State::contextState, &s);
    // PA_CONTEXT_NOAUTOSPAWN makes a missing server an error rather than starting one.
    if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(s.loop) < 0) {
        error = pa_strerror(pa_context_errno(s.context));
        pa_threaded_mainloop_unlock(s.loop);
        return false;
    }
    for (;;) {
        const pa_context_state_t cs = pa_context_get_state(s.context);
        if (cs == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(cs)) {
            error = pa_strerror(pa_context_errno(s.context));
            pa_threaded_mainloop_unlock(s.loop);
            return false;
        }
        pa_threaded_mainloop_wait(s.loop);
    }
    pa_context_set_subscribe_callback(s.context, &State::subscribed, &s);
    // The subscription is not awaited; releasing the operation does not cancel it.
    if (pa_operation* op =
            pa_context_subscribe(s.context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        pa_operation_unref(op);

    s.askSink();
    if (s.monitor.empty()) {
        error = "no default sink";
        pa_threaded_mainloop_unlock(s.loop);
        return false;
    }
    const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, kChannels};
    s.record = pa_stream_new(s.context, "monitor", &format, nullptr);
    pa_stream_set_state_callback(s.record, &State::streamState, &s);
    pa_stream_set_read_callback(s.record, &State::readable, &s);
    pa_buffer_attr attr{};
    // maxlength -1 leaves the buffer size to the server, and with PA_STREAM_ADJUST_LATENCY the
    // fragsize sets how often readable runs. PA_STREAM_DONT_MOVE keeps the recording on this
    // monitor.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMs * 1000, &format));
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s.record, s.monitor.c_str(), &attr, flags) < 0) {
        error = pa_strerror(pa_context_errno(s.context));
        pa_threaded_mainloop_unlock(s.loop);
        return false;
    }
    for (;;) {
        const pa_stream_state_t ss = pa_stream_get_state(s.record);
        if (ss == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(ss)) {
            error = pa_strerror(pa_context_errno(s.context));
            pa_threaded_mainloop_unlock(s.loop);
            return false;
        }
        pa_threaded_mainloop_wait(s.loop);
    }
    pa_threaded_mainloop_unlock(s.loop);
    return true;
}

// Asks the server anew on each call, which also refreshes sink, monitor and serverName; before
// start it gives -1.
std::int64_t PulseWatch::sinkLatencyUs() {
    State& s = *state_;
    if (!s.loop || !s.context)
        return -1;
    pa_threaded_mainloop_lock(s.loop);
    s.askSink();
    const std::int64_t latency = s.sinkLatencyUs;
    pa_threaded_mainloop_unlock(s.loop);
    return latency;
}

std::string PulseWatch::serverName() const {
    return state_->serverName;
}

// Copy and reset happen under one lock, so a gap is counted in exactly one result.
PulseWatch::Gaps PulseWatch::takeGaps() {
    State& s = *state_;
    if (!s.loop)
        return {};
    pa_threaded_mainloop_lock(s.loop);
    const Gaps gaps = s.gaps;
    s.gaps = {};
    pa_threaded_mainloop_unlock(s.loop);
    return gaps;
}

void PulseWatch::stop() {
    State& s = *state_;
    if (!s.loop)
        return;
    // The thread is stopped first so no callback touches the stream or context while they are
    // released.
    pa_threaded_mainloop_stop(s.loop);
    if (s.record) {
        pa_stream_disconnect(s.record);
        pa_stream_unref(s.record);
    }
    if (s.context) {
        pa_context_disconnect(s.context);
        pa_context_unref(s.context);
    }
    pa_threaded_mainloop_free(s.loop);
    // Resetting leaves loop null, so a second stop returns at once; owner is lost in the reset and
    // set again below.
    s = State{};
    s.owner = this;
}

} // namespace vmkt::bench
