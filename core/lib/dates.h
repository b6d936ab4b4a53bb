#pragma once
// Calendar dates "YYYY-MM-DD", times of day "HH:MM" and local stamps "YYYY-MM-DDTHH:MM:SS":
// the one reader and writer of each for the whole core, and the arithmetic that recurrence
// and weekly series need. Every module reads dates here, so that a text one module accepts
// is never silently left out by another.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/lib/clock.h"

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
// Seconds after midnight.
constexpr std::int64_t seconds_of(TimeOfDay time) { return std::int64_t{time.hour} * 3600 + std::int64_t{time.minute} * 60; }

// Always "YYYY-MM-DDTHH:MM:SS" and "YYYY-MM-DD".
std::string format_stamp(const LocalTime& t);
std::string format_date(const LocalTime& t);
// A date as read_date reads it, alone (midnight) or followed by "T" and hour, minute and
// second of one or two digits each; false for anything else.
bool parse_stamp(std::string_view text, LocalTime& out);
// The calendar day of a local time (not checked: a LocalTime comes from a clock or parse_stamp).
Date date_of(const LocalTime& t);

}  // namespace remdex
