#pragma once
// Local wall-clock time. The system clock in the program; a settable one in tests
// and in the devbridge, so that reminders can be checked at any chosen moment.

#include <chrono>
#include <mutex>
#include <string>

namespace remdex {

// Broken-down local time, the only form the core reasons with.
struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    LocalTime now() const override;
};

// Stands still at the time it was given until told otherwise.
class FixedClock final : public Clock {
public:
    explicit FixedClock(LocalTime start) : current_(start) {}
    LocalTime now() const override;
    void set(LocalTime t);

private:
    mutable std::mutex mutex_;
    LocalTime current_;
};

}  // namespace remdex
