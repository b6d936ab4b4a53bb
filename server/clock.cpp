/*
 * Gives the time from the system clock or from a named file, and shifts Unix seconds by calendar
 * months in UTC.
 */
#include "server/clock.h"

#include <chrono>
#include <charconv>
#include <fstream>

namespace server {

namespace {

std::int64_t real_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::int64_t Clock::now() const {
    if (fake_file_.empty()) return real_now();
    std::ifstream in(fake_file_);
    std::string text;
    if (!in || !(in >> text)) return real_now();
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole first word must be a number: "123x" falls back to the real clock, as a missing or
    // empty file does.
    if (ec != std::errc() || end != text.data() + text.size()) return real_now();
    return value;
}

std::int64_t add_months(std::int64_t unix_seconds, int months) {
    using namespace std::chrono;
    const sys_seconds moment{seconds{unix_seconds}};
    // floor goes to the earlier day, so the time of day is never negative: -1 is 31 December 1969
    // at 23:59:59.
    const sys_days day = floor<days>(moment);
    const seconds time_of_day = moment - day;
    const year_month_day ymd{day};
    const year_month target = year_month{ymd.year(), ymd.month()} + std::chrono::months{months};
    const auto last = year_month_day_last{target.year(), month_day_last{target.month()}}.day();
    const auto clamped = ymd.day() > last ? last : ymd.day();
    const sys_days target_day{target.year() / target.month() / clamped};
    return (target_day + time_of_day).time_since_epoch().count();
}

}  // namespace server
