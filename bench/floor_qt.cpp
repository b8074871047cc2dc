// The least Qt Widgets program that does what the armed strip does, as the
// floor the Qt program is measured against: a frameless 333×22 window with one
// label where the strip's status label stands. A click on the window starts a
// countdown whose time left the label shows at every second, ticked by a
// timerfd armed for each due instant on the grid of the click; at zero the
// label's text turns red and black in turn every 250 ms, then stands still.
// With "sound" it also loops 铃声0 while it flashes, for as long as the
// program's alarm sounds by default (180 s), in a stream of the same buffer
// the program asks for: 400 ms queued at the server, which asks for 20 ms at
// a time. A ringing floor pays for its sound what the program pays, so that
// what the program spends beyond it while ringing is its own.
// Whatever the Qt program spends beyond this on a tick is its own.
//
//   vmkt-bench-floor-qt [SECONDS [FLASH_SECONDS [X Y [sound]]]]   (default 60 60 0 100)
#include "audio/clips.h"
#include "audio/wave.h"

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QWidget>

#include <pulse/pulseaudio.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

namespace {

// 铃声0 looped through the least of libpulse: a threaded main loop whose
// write callback copies the next bytes of the clip. The stream goes away with
// stop(), dropping what the server still held.
class Ring {
public:
    Ring() {
        const auto wave = vmkt::解析波形(vmkt::铃声0);
        if (!wave || (wave->format.bitsPerSample != 8 && wave->format.bitsPerSample != 16))
            return;
        samples_ = wave->samples;
        format_.format = wave->format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
        format_.channels = static_cast<std::uint8_t>(wave->format.channels);
        format_.rate = wave->format.samplesPerSec;
        loop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vmkt-bench-floor-qt");
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
        pa_threaded_mainloop_start(loop_);
    }
    ~Ring() {
        if (!loop_)
            return;
        stop();
        pa_threaded_mainloop_stop(loop_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
    }
    void start() {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        if (!stream_ && pa_context_get_state(context_) == PA_CONTEXT_READY) {
            stream_ = pa_stream_new(context_, "ring", &format_, nullptr);
            pa_stream_set_write_callback(stream_, onWrite, this);
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<std::uint32_t>(-1);
            attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(400000, &format_));
            attr.prebuf = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &format_));
            attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &format_));
            attr.fragsize = static_cast<std::uint32_t>(-1);
            pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_EARLY_REQUESTS, nullptr,
                                       nullptr);
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    void stop() {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
    }

private:
    static void onWrite(pa_stream* s, std::size_t bytes, void* self) {
        auto& ring = *static_cast<Ring*>(self);
        while (bytes > 0) {
            const std::size_t n = std::min(bytes, ring.samples_.size() - ring.at_);
            pa_stream_write(s, ring.samples_.data() + ring.at_, n, nullptr, 0, PA_SEEK_RELATIVE);
            ring.at_ = (ring.at_ + n) % ring.samples_.size();
            bytes -= n;
        }
    }

    std::span<const std::uint8_t> samples_;
    std::size_t at_ = 0;
    pa_sample_spec format_{};
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
};

std::int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

QString timeLeft(int seconds) {
    return QStringLiteral("剩余：%1小时%2分%3秒")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60)
        .arg(seconds % 60);
}

class Strip : public QWidget {
public:
    Strip(int seconds, int flashSeconds, Ring* ring)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          label_(this), ring_(ring), seconds_(seconds), flashes_(flashSeconds * 4),
          soundFlashes_(std::min(flashes_, kSoundSeconds * 4)) {
        setWindowTitle(QStringLiteral("vmkt-bench-floor-qt"));
        setFixedSize(333, 22);
        label_.setGeometry(52, 1, 128, 20);
        label_.setAlignment(Qt::AlignCenter);
        label_.setFrameShape(QFrame::Box);
        label_.setText(timeLeft(seconds_));
        blackInk_ = label_.palette();
        redInk_ = blackInk_;
        redInk_.setColor(QPalette::WindowText, Qt::red);
        fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { tick(); });
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        if (started_)
            return;
        started_ = true;
        left_ = seconds_;
        label_.setText(timeLeft(left_));
        arm(monotonicNs(), 1000);
    }

private:
    void arm(std::int64_t origin, int periodMs) {
        origin_ = origin;
        periodNs_ = std::int64_t{periodMs} * 1000000;
        k_ = 0;
        next();
    }
    void next() {
        const std::int64_t due = origin_ + ++k_ * periodNs_;
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(due / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(due % 1000000000);
        timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
    }
    void tick() {
        std::uint64_t expiries = 0;
        if (read(fd_, &expiries, sizeof expiries) != sizeof expiries)
            return;
        if (left_ > 0) {
            label_.setText(timeLeft(--left_));
            if (left_ > 0) {
                next();
            } else {
                arm(origin_ + k_ * periodNs_, 250);
                if (ring_ && soundFlashes_ > 0)
                    ring_->start();
            }
            return;
        }
        if (ring_ && soundFlashes_-- == 1)
            ring_->stop();
        if (flashes_-- <= 0)
            return;
        red_ = !red_;
        label_.setPalette(red_ ? redInk_ : blackInk_);
        next();
    }

    // How long the program's alarm sounds by default.
    static constexpr int kSoundSeconds = 180;

    QLabel label_;
    Ring* ring_;
    QPalette blackInk_, redInk_;
    QSocketNotifier* notifier_ = nullptr;
    int fd_ = -1;
    int seconds_;
    int flashes_;
    int soundFlashes_;
    int left_ = 0;
    bool started_ = false;
    bool red_ = false;
    std::int64_t origin_ = 0;
    std::int64_t periodNs_ = 0;
    std::int64_t k_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    // The same way of sending repaints as the Qt program (over the socket).
    setenv("QT_XCB_NO_MITSHM", "1", 0);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int flashSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    if (seconds <= 0 || flashSeconds < 0) {
        std::fprintf(stderr,
                     "usage: vmkt-bench-floor-qt [SECONDS [FLASH_SECONDS [X Y [sound]]]]\n");
        return 2;
    }
    std::optional<Ring> ring;
    if (argc > 5 && std::strcmp(argv[5], "sound") == 0)
        ring.emplace();
    Strip strip(seconds, flashSeconds, ring ? &*ring : nullptr);
    strip.move(argc > 4 ? std::atoi(argv[3]) : 0, argc > 4 ? std::atoi(argv[4]) : 100);
    strip.show();
    return QApplication::exec();
}
