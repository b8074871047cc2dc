#include "platform/linux/wake_alarm_linux.h"

#include <cerrno>
#include <cstring>
#include <sys/timerfd.h>
#include <unistd.h>

namespace vmkt {

AlarmTimerProvider::~AlarmTimerProvider() {
    clear();
}

// The alarm timer needs CAP_WAKE_ALARM. A refusal for want of it is final for
// the run: the capability does not come later.
bool AlarmTimerProvider::set(std::int64_t utcMillis) {
    if (refused_)
        return false;
    if (fd_ < 0) {
        fd_ = timerfd_create(CLOCK_REALTIME_ALARM, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ < 0) {
            refused_ = errno == EPERM;
            return false;
        }
    }
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(utcMillis / 1000);
    due.it_value.tv_nsec = static_cast<long>(utcMillis % 1000 * 1000000);
    if (utcMillis <= 0)
        due.it_value = {0, 1}; // already due: a zero value would disarm it
    if (timerfd_settime(fd_, TFD_TIMER_ABSTIME, &due, nullptr) != 0) {
        refused_ = errno == EPERM;
        // Whatever the timer held before must not wake the machine beside
        // the path that takes this wake-up.
        clear();
        return false;
    }
    return true;
}

void AlarmTimerProvider::clear() {
    // Closing the timer ends it; a zero time does not disarm an alarm timer
    // on every kernel.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

WakeCheck AlarmTimerProvider::check() {
    const int fd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {true, "can wake the machine"};
    }
    if (errno == EPERM)
        return {false, "refused, this process lacks CAP_WAKE_ALARM"};
    return {false, std::string("refused, ") + std::strerror(errno)};
}

std::optional<timespec> AlarmTimerProvider::due() const {
    itimerspec left{};
    if (fd_ < 0 || timerfd_gettime(fd_, &left) != 0 ||
        (left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0))
        return std::nullopt;
    // The kernel answers with the time left; the due instant is now plus it.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec due{now.tv_sec + left.it_value.tv_sec, now.tv_nsec + left.it_value.tv_nsec};
    if (due.tv_nsec >= 1000000000) {
        due.tv_nsec -= 1000000000;
        ++due.tv_sec;
    }
    return due;
}

} // namespace vmkt
