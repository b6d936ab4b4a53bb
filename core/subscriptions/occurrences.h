#pragma once
// The events of the calendars that come in, expanded for the days asked: only those days are
// made (a month at a time, kept until the calendar changes), with a cap per event.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/subscriptions/ical_reader.h"

namespace remdex {

struct Occurrence {
    std::int64_t subscription_id = 0;
    std::string uid, title;
    std::string date;
    std::optional<std::string> time;      // nothing: all-day
    std::optional<std::string> end_date;  // nothing: a single day
    std::optional<std::string> end_time;
    std::string location, description;
};

// What a calendar's events are read from; `version` changes with every reading that changed them.
struct CalendarVersion {
    std::int64_t id = 0;
    std::string version;
};

struct StoredCalendar {
    CalendarVersion key;
    std::string zones;
    std::vector<StoredEvent> events;
};

// At most this many occurrences of one event in one month.
inline constexpr std::size_t occurrences_per_event_per_month = 1000;

// The calendars among `current` whose events are not in memory (their events must be handed
// to expand_occurrences).
std::vector<CalendarVersion> calendars_to_load(const std::vector<CalendarVersion>& current);

// Occurrences of the calendars `current` touching the local days from..to (both included),
// ordered by date, time, title. `loaded` holds the calendars calendars_to_load asked for.
std::vector<Occurrence> expand_occurrences(const std::vector<CalendarVersion>& current,
                                           std::vector<StoredCalendar> loaded, const std::string& from,
                                           const std::string& to);

}  // namespace remdex
