/*
 * Supplies local time from the system or from a settable value, whose mutex lets one thread call
 * set while others call now.
 */
#include "core/lib/clock.h"

#include <ctime>

namespace remdex {

LocalTime SystemClock::now() const {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

LocalTime FixedClock::now() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void FixedClock::set(LocalTime t) {
    std::lock_guard lock(mutex_);
    current_ = t;
}

}  // namespace remdex
