#include "app/timer_grid.h"

namespace vmkt {

void TimerGrid::start(std::int64_t period, std::int64_t now) {
    period_ = period > 0 ? period : 0;
    due_ = now + period_;
}

bool TimerGrid::fire(std::int64_t now) {
    if (period_ <= 0 || now < due_ - kEarlyMs * unitsPerMs_)
        return false;
    const std::int64_t late = now > due_ ? now - due_ : 0;
    due_ += (late / period_ + 1) * period_;
    return true;
}

std::int64_t TimerGrid::wait(std::int64_t now, std::int64_t atLeast) const {
    const std::int64_t left = due_ - now;
    return left < atLeast ? atLeast : left;
}

} // namespace vmkt
