/*
 * Writes and reads HTTP dates and decides whether a conditional GET can be answered without a
 * body. That decision starts in not_modified, which hands a tag list to etag_listed, or else turns
 * the client's date into Unix seconds with parse_http_date and compares numbers. No state is kept
 * between calls. A date that cannot be read leads to false, and so to a full answer.
 */
#include "server/http_cache.h"

#include <chrono>
#include <cstdio>

namespace server {

namespace {

// Indexed by weekday::c_encoding(), which counts from Sunday as 0, so the order matters.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A sign or a space fails like any other non-digit. The value must fit an int; callers pass two or
// four characters.
std::optional<int> digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string http_date(std::int64_t unix_seconds) {
    using namespace std::chrono;
    const sys_seconds moment{seconds{unix_seconds}};
    // floor rounds towards the past, so the time of day is not negative before 1970 either: -1
    // gives the day before the epoch and 23:59:59.
    const sys_days day = floor<days>(moment);
    const year_month_day ymd{day};
    const hh_mm_ss time{moment - day};
    const weekday wd{day};
    char text[32];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[wd.c_encoding()],
                  static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                  static_cast<int>(ymd.year()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    text = trim(text);
    // The length is tested first, which keeps the fixed positions after it in bounds.
    if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (text.substr(8, 3) == kMonths[i]) month = i + 1;
    const auto day = digits(text.substr(5, 2));
    const auto year = digits(text.substr(12, 4));
    const auto hour = digits(text.substr(17, 2));
    const auto minute = digits(text.substr(20, 2));
    const auto second = digits(text.substr(23, 2));
    // A month of 0 means no name matched. Second 60, a leap second, passes and counts as the next
    // minute's first.
    if (!month || !day || !year || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(*day)}};
    // Refuses days the month lacks, such as 31 Feb.
    if (!ymd.ok()) return std::nullopt;
    // For the example above: 9075 days * 86400 + 31777 seconds = 784111777.
    return sys_days{ymd}.time_since_epoch().count() * std::int64_t{86400} + *hour * 3600 + *minute * 60 + *second;
}

bool etag_listed(std::string_view if_none_match, std::string_view etag) {
    if (trim(if_none_match) == "*") return true;
    // Dropping the weak prefix from both sides makes W/"a" and "a" equal.
    const auto opaque = [](std::string_view tag) { return tag.starts_with("W/") ? tag.substr(2) : tag; };
    const std::string_view ours = opaque(etag);
    std::size_t pos = 0;
    while (pos < if_none_match.size()) {
        auto end = if_none_match.find(',', pos);
        if (end == std::string_view::npos) end = if_none_match.size();
        if (opaque(trim(if_none_match.substr(pos, end - pos))) == ours) return true;
        pos = end + 1;
    }
    return false;
}

bool not_modified(const std::optional<std::string_view>& if_none_match,
                  const std::optional<std::string_view>& if_modified_since, std::string_view etag,
                  std::optional<std::int64_t> last_modified) {
    if (if_none_match) return etag_listed(*if_none_match, etag);
    if (!if_modified_since || !last_modified) return false;
    const auto since = parse_http_date(*if_modified_since);
    // Equal times count as unmodified.
    return since && *last_modified <= *since;
}

}  // namespace server
