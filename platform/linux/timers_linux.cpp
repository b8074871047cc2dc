/*
 * Gives QtClock its local wall time and its time spent asleep, and drives each QtTimers slot from
 * a timerfd on CLOCK_MONOTONIC watched by a QSocketNotifier, or from a single-shot precise QTimer.
 * setPeriod starts or stops the slot's TimerGrid and arm() sets the next due instant. fire()
 * drains the timerfd, lets the grid decide whether this wake-up is a tick, re-arms, and only then
 * calls onTick. A slot whose timerfd cannot be made or armed keeps fd -1 and runs on its QTimer.
 */
#include "platform/linux/timers_linux.h"

#include <QDateTime>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace vmkt {

std::int64_t QtClock::localMillis() {
    const QDateTime now = QDateTime::currentDateTime();
    // offsetFromUtc() is in seconds, so UTC+8 adds 28,800,000 ms to the UTC milliseconds.
    return now.toMSecsSinceEpoch() + std::int64_t{now.offsetFromUtc()} * 1000;
}

namespace {

std::int64_t clockMillis(clockid_t id) {
    timespec t{};
    if (clock_gettime(id, &t) != 0)
        return 0;
    return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

} // namespace

std::int64_t QtClock::asleepMillis() {
    const std::int64_t monotonic = clockMillis(CLOCK_MONOTONIC);
    const std::int64_t boot = clockMillis(CLOCK_BOOTTIME);
    // Boot time minus monotonic time is the time suspended since boot: boot 5000 and monotonic
    // 3000 give 2000 ms. Clamping keeps the result from going negative.
    return boot > monotonic ? boot - monotonic : 0;
}

namespace {

std::int64_t monotonicMicros() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

} // namespace

QtTimers::QtTimers() {
    for (int i = 0; i < kTimerCount; ++i) {
        Slot& s = slots_[i];
        s.fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (s.fd >= 0) {
            s.notifier = std::make_unique<QSocketNotifier>(s.fd, QSocketNotifier::Read);
            QObject::connect(s.notifier.get(), &QSocketNotifier::activated, [this, i] { fire(i); });
        }
        s.fallback.setSingleShot(true);
        s.fallback.setTimerType(Qt::PreciseTimer);
        QObject::connect(&s.fallback, &QTimer::timeout, [this, i] { fire(i); });
    }
}

QtTimers::~QtTimers() {
    for (Slot& s : slots_) {
        s.notifier.reset();
        if (s.fd >= 0)
            close(s.fd);
    }
}

void QtTimers::arm(Slot& s, std::int64_t now) {
    if (s.fd >= 0) {
        itimerspec when{}; // a zero time disarms
        if (s.grid.running()) {
            // due() is in microseconds of CLOCK_MONOTONIC, the same clock the timerfd was made on.
            // 12,345,678 µs gives 12 s and 345,678,000 ns.
            when.it_value.tv_sec = static_cast<time_t>(s.grid.due() / 1000000);
            when.it_value.tv_nsec = static_cast<long>(s.grid.due() % 1000000 * 1000);
        }
        if (timerfd_settime(s.fd, TFD_TIMER_ABSTIME, &when, nullptr) == 0)
            return;
        // The system would not arm it: this timer goes on as a QTimer.
        s.notifier.reset();
        close(s.fd);
        s.fd = -1;
    }
    if (!s.grid.running())
        s.fallback.stop();
    else
        s.fallback.start(static_cast<int>((s.grid.wait(now, 0) + 999) / 1000));
}

void QtTimers::setPeriod(TimerId timer, int periodMs) {
    Slot& s = slots_[static_cast<int>(timer)];
    if (periodMs <= 0) {
        s.grid.stop();
        // With the grid stopped, arm() disarms the timerfd with a zero time or stops the QTimer.
        arm(s, 0);
        return;
    }
    const std::int64_t now = monotonicMicros();
    // Timers on the wall clock also hand the grid the local wall time.
    if (onWallClock(timer))
        s.grid.startOnWallClock(std::int64_t{periodMs} * 1000, now, wall_.localMillis());
    else
        s.grid.start(std::int64_t{periodMs} * 1000, now);
    arm(s, now);
}

bool QtTimers::running(TimerId timer) const {
    return slots_[static_cast<int>(timer)].grid.running();
}

std::int64_t QtTimers::dueMicros(TimerId timer) const {
    return slots_[static_cast<int>(timer)].grid.due();
}

bool QtTimers::onFallback(TimerId timer) const {
    return slots_[static_cast<int>(timer)].fd < 0;
}

void QtTimers::fire(int index) {
    Slot& s = slots_[index];
    if (s.fd >= 0) {
        // Nothing to read: the timer was re-armed or stopped after it fell
        // due and before this tick came round; the expiry no longer counts.
        std::uint64_t expiries = 0;
        // On the non-blocking timerfd, a read with no expiry fails with EAGAIN.
        if (read(s.fd, &expiries, sizeof expiries) != sizeof expiries)
            return;
    }
    if (!s.grid.running())
        return;
    const std::int64_t now = monotonicMicros();
    // Only timers that follow the wall clock read it; the others pass 0. The timer is re-armed
    // even when the grid reports no tick.
    const bool ticks = s.grid.fire(now, s.grid.followsWallClock() ? wall_.localMillis() : 0);
    arm(s, now);
    // The tick may change this timer's period; that write wins over the re-arm.
    if (ticks && onTick)
        onTick(static_cast<TimerId>(index));
}

} // namespace vmkt
