// The least Qt Widgets program that does what the armed strip does, as the
// floor the Qt program is measured against: a frameless 333×22 window with one
// label where the strip's status label stands. A click on the window starts a
// countdown whose time left the label shows at every second, ticked by a
// timerfd armed for each due instant on the grid of the click; at zero the
// label's text turns red and black in turn every 250 ms, then stands still.
// Whatever the Qt program spends beyond this on a tick is its own.
//
//   vmkt-bench-floor-qt [SECONDS [FLASH_SECONDS [X Y]]]   (default 60 60 0 100)
#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QWidget>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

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
    Strip(int seconds, int flashSeconds)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          label_(this), seconds_(seconds), flashes_(flashSeconds * 4) {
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
            if (left_ > 0)
                next();
            else
                arm(origin_ + k_ * periodNs_, 250);
            return;
        }
        if (flashes_-- <= 0)
            return;
        red_ = !red_;
        label_.setPalette(red_ ? redInk_ : blackInk_);
        next();
    }

    QLabel label_;
    QPalette blackInk_, redInk_;
    QSocketNotifier* notifier_ = nullptr;
    int fd_ = -1;
    int seconds_;
    int flashes_;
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
        std::fprintf(stderr, "usage: vmkt-bench-floor-qt [SECONDS [FLASH_SECONDS [X Y]]]\n");
        return 2;
    }
    Strip strip(seconds, flashSeconds);
    strip.move(argc > 4 ? std::atoi(argv[3]) : 0, argc > 4 ? std::atoi(argv[4]) : 100);
    strip.show();
    return QApplication::exec();
}
