#pragma once
// Calendar dates "YYYY-MM-DD" and times of day "HH:MM": reading, writing and the
// arithmetic that recurrence and weekly series need.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace remdex {

using Date = std::chrono::year_month_day;

// Four-digit year, month and day of one or two digits, a real calendar day; nothing else.
std::optional<Date> read_date(std::string_view text);
// Always the canonical "YYYY-MM-DD".
std::string write_date(Date date);

// `months` later (months > 0), the day lowered to the last day of a shorter target month.
// Nothing when the result falls outside the years 0000 to 9999 that the text form can hold.
std::optional<Date> add_months(Date date, std::int64_t months);
// `days` later (or earlier when negative); nothing outside the years 0000 to 9999.
std::optional<Date> add_days(Date date, std::int64_t days);
// Whole days from `from` to `to` (negative when `to` is earlier).
std::int64_t days_between(Date from, Date to);

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
};

// Hour and minute of one or two digits each, "H:MM" included; nothing else.
std::optional<TimeOfDay> read_time(std::string_view text);
// Always "HH:MM".
std::string write_time(TimeOfDay time);

}  // namespace remdex
