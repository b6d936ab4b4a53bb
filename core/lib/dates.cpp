/*
 * Reads, writes and shifts dates and times held as text, Date, TimeOfDay or LocalTime. The readers
 * share read_number, which walks a position through the text; they demand that the whole text is
 * used up and return nothing on any fault. Reading accepts one-digit months, days, hours and
 * minutes, while writing pads them, so a read followed by a write normalises the text. The
 * arithmetic refuses results outside years 0 to 9999, which keeps written years at four digits.
 */
#include "core/lib/dates.h"

#include <cstdio>

namespace remdex {
namespace {

using namespace std::chrono;

constexpr int first_year = 0;
constexpr int last_year = 9999;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of `min`..`max` digits at `pos`; advances `pos`.
std::optional<int> read_number(std::string_view text, std::size_t& pos, std::size_t min, std::size_t max) {
    // With max 2, "123" stops after "12", sees another digit and fails rather than leaving the 3
    // to the caller. `pos` has moved even on failure, so callers give up instead of trying again
    // from it.
    std::size_t start = pos;
    int value = 0;
    while (pos < text.size() && pos - start < max && is_digit(text[pos])) value = value * 10 + (text[pos++] - '0');
    if (pos - start < min) return std::nullopt;
    if (pos < text.size() && is_digit(text[pos])) return std::nullopt;  // too many digits
    return value;
}

bool in_range(const Date& date) {
    // ok() alone is not enough, as chrono also accepts negative years and years above 9999.
    int y = static_cast<int>(date.year());
    return date.ok() && y >= first_year && y <= last_year;
}

}  // namespace

std::optional<Date> read_date(std::string_view text) {
    std::size_t pos = 0;
    auto y = read_number(text, pos, 4, 4);
    // The bounds test comes before text[pos++], which both checks the separator and steps over it.
    if (!y || pos >= text.size() || text[pos++] != '-') return std::nullopt;
    auto m = read_number(text, pos, 1, 2);
    if (!m || pos >= text.size() || text[pos++] != '-') return std::nullopt;
    auto d = read_number(text, pos, 1, 2);
    if (!d || pos != text.size()) return std::nullopt;
    Date date{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
    // Refuses days the month lacks: "2026-02-30" has the right form but is no date.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string write_date(Date date) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

std::optional<Date> add_months(Date date, std::int64_t months) {
    if (!date.ok() || months < 0) return std::nullopt;
    // Month index counted from year 0; the bound keeps the arithmetic far from overflow.
    const std::int64_t index =
        static_cast<std::int64_t>(static_cast<int>(date.year())) * 12 + (static_cast<unsigned>(date.month()) - 1);
    if (months > static_cast<std::int64_t>(last_year + 1) * 12) return std::nullopt;
    // 2024-01-31 plus 1 month: index 2024 * 12 + 0 = 24288, target 24289, so year 2024 and 24289 %
    // 12 + 1 = month 2.
    const std::int64_t target = index + months;
    const std::int64_t target_year = target / 12;
    if (target_year < first_year || target_year > last_year) return std::nullopt;
    const year_month ym{year{static_cast<int>(target_year)}, month{static_cast<unsigned>(target % 12 + 1)}};
    const day last = year_month_day_last{ym.year(), month_day_last{ym.month()}}.day();
    // The day is cut to the month's last: 31 January 2024 gives 29 February. Adding one more month
    // to that result gives 29 March, so a series that should keep the 31st must count from its
    // first date.
    return Date{ym.year(), ym.month(), date.day() > last ? last : date.day()};
}

std::optional<Date> add_days(Date date, std::int64_t days) {
    if (!date.ok()) return std::nullopt;
    // More than the whole representable span can only leave it.
    if (days > 4'000'000 || days < -4'000'000) return std::nullopt;
    // From year 9999, 4,000,000 days lead to about year 20950, which chrono's year can still hold,
    // so in_range judges a true result.
    Date moved{sys_days{date} + std::chrono::days{days}};
    if (!in_range(moved)) return std::nullopt;
    return moved;
}

// Negative when `to` is earlier: from 2024-03-01 to 2024-02-28 gives -2.
std::int64_t days_between(Date from, Date to) { return (sys_days{to} - sys_days{from}).count(); }

std::optional<TimeOfDay> read_time(std::string_view text) {
    std::size_t pos = 0;
    auto h = read_number(text, pos, 1, 2);
    if (!h || pos >= text.size() || text[pos++] != ':') return std::nullopt;
    auto m = read_number(text, pos, 1, 2);
    if (!m || pos != text.size()) return std::nullopt;
    // "24:00" is refused; midnight is "00:00".
    if (*h > 23 || *m > 59) return std::nullopt;
    return TimeOfDay{*h, *m};
}

std::string format_stamp(const LocalTime& t) {
    char buffer[48];
    // Fixed widths, largest unit first, make stamps with four-digit years sort as text in time
    // order.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buffer;
}

std::string format_date(const LocalTime& t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buffer;
}

bool parse_stamp(std::string_view text, LocalTime& out) {
    const std::size_t t_at = text.find('T');
    // Without a "T", t_at is npos and substr takes the whole text, so a bare date is read as
    // midnight.
    auto date = read_date(text.substr(0, t_at));
    if (!date) return false;
    LocalTime t{static_cast<int>(date->year()), static_cast<int>(static_cast<unsigned>(date->month())),
                static_cast<int>(static_cast<unsigned>(date->day()))};
    if (t_at != std::string_view::npos) {
        std::size_t pos = t_at + 1;
        auto h = read_number(text, pos, 1, 2);
        if (!h || pos >= text.size() || text[pos++] != ':') return false;
        auto m = read_number(text, pos, 1, 2);
        if (!m || pos >= text.size() || text[pos++] != ':') return false;
        auto sec = read_number(text, pos, 1, 2);
        if (!sec || pos != text.size()) return false;
        if (*h > 23 || *m > 59 || *sec > 59) return false;
        t.hour = *h;
        t.minute = *m;
        t.second = *sec;
    }
    // Written once everything has passed, so a failed parse leaves the caller's value untouched.
    out = t;
    return true;
}

Date date_of(const LocalTime& t) {
    // Nothing is checked here; for an impossible day the result is not ok(), and add_months and
    // add_days then return nullopt.
    return Date{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
}

std::string write_time(TimeOfDay time) {
    char buffer[16];
    // The padding turns 9:05 into "09:05", so that it sorts before "10:00" as text.
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", time.hour, time.minute);
    return buffer;
}

}  // namespace remdex
