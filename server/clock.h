#pragma once
// The server's notion of "now", in Unix seconds (UTC). Tests can pin it with a
// file holding the seconds; the file is read again at every call so a running
// server can be moved forward in time.

#include <cstdint>
#include <string>

namespace server {

class Clock {
public:
    Clock() = default;
    explicit Clock(std::string fake_file) : fake_file_(std::move(fake_file)) {}

    std::int64_t now() const;

private:
    std::string fake_file_;
};

// The same moment `months` calendar months later, the day clamped to the
// month's last day (31 August + 6 months = 28 or 29 February).
std::int64_t add_months(std::int64_t unix_seconds, int months);

}  // namespace server
