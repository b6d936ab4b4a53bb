// Calendars that come in, as any server or file may give them: read, kept and expanded.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/lib/dates.h"
#include "core/lib/unicode_text.h"
#include "core/subscriptions/ical_reader.h"
#include "core/subscriptions/occurrences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace remdex;

    // Whatever comes in reaches libical as UTF-8.
    if (!is_valid_utf8(prepared_calendar_text(bytes))) std::abort();

    auto calendar = read_calendar(bytes);
    if (!calendar) {
        if (calendar.error() != not_a_calendar_message) std::abort();
        return 0;
    }
    if (calendar->event_count > calendar->events.size()) std::abort();
    for (const auto& event : calendar->events) {
        if (event.uid.empty() || !read_date(event.first_day)) std::abort();
        if (event.last_day && (!read_date(*event.last_day) || *event.last_day < event.first_day)) std::abort();
    }
    if (calendar->events.empty()) return 0;

    // A month around the first event, through the same cache the commands use.
    static std::int64_t version = 0;
    const std::string first = calendar->events.front().first_day;
    auto from = read_date(first);
    auto to = add_days(*from, 40);
    if (!to) return 0;
    CalendarVersion key{1, std::to_string(++version)};
    StoredCalendar stored{key, calendar->zones, calendar->events};
    auto list = expand_occurrences({key}, {stored}, first, write_date(*to));
    if (list.size() > calendar->events.size() * occurrences_per_event_per_month * 3) std::abort();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& o = list[i];
        if (!read_date(o.date) || !is_valid_utf8(o.title)) std::abort();
        if (o.end_date && *o.end_date <= o.date) std::abort();
        if (i > 0 && list[i - 1].date > o.date) std::abort();
        if (o.date > write_date(*to)) std::abort();
    }
    return 0;
}
