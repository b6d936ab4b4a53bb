#pragma once
// One VEVENT as the agenda reads it: when it starts, how long it lasts, which occurrence of a
// series it replaces, and whether it repeats. Only on the libical thread.

#include <libical/ical.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/subscriptions/ical_time.h"

namespace remdex::ical {

struct EventShape {
    std::string uid, title, location, description;
    bool cancelled = false;
    bool all_day = false;
    icaltimetype start{};            // DTSTART's fields, in `zone` (nullptr: UTC or floating)
    icaltimezone* zone = nullptr;
    Point start_point;
    std::int64_t length = 0;         // days for an all-day event (at least 1), else seconds (0: no length)
    bool repeats = false;            // an RRULE or RDATE
    std::optional<icaltimetype> replaces;  // RECURRENCE-ID's fields, in `replaces_zone`
    icaltimezone* replaces_zone = nullptr;
};

// Nothing for an event without a usable DTSTART.
std::optional<EventShape> shape_of(icalcomponent* event, ZoneResolver& zones);

// One occurrence: where it starts (its fields as written, and as a point) and the machine's
// local start and end.
struct Moment {
    icaltimetype fields{};
    Point point;
};

// Whether an EXDATE or RECURRENCE-ID (fields in `zone`) names this occurrence of the series:
// as an instant for date-times, as a date for all-day series.
bool names_occurrence(const icaltimetype& named, icaltimezone* zone, const EventShape& series, const Moment& moment);

// The starts of the event whose span may touch the local days [from, to], in order, at most
// `cap`; EXDATEs left out. A single event gives its one start.
std::vector<Moment> starts_between(icalcomponent* event, const EventShape& shape, ZoneResolver& zones,
                                   std::int64_t from, std::int64_t to, std::size_t cap);

// The local days the event can touch: from (a day early, for the zones), to (nothing: no end).
std::pair<std::int64_t, std::optional<std::int64_t>> day_bounds(icalcomponent* event, const EventShape& shape,
                                                                 ZoneResolver& zones);

// Local start and end of an occurrence.
struct Span {
    LocalDateTime start;
    std::optional<LocalDateTime> end;  // nothing: a single day without a length
    std::int64_t last_day = 0;
};
Span span_of(const EventShape& shape, const Moment& moment);

}  // namespace remdex::ical
