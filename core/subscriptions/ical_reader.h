#pragma once
// Reading a calendar file (iCalendar) as it comes from the wild into the events we keep:
// each VEVENT on its own, its alarms left out, with the days it can touch.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remdex {

inline constexpr const char* not_a_calendar_message = "Ce fichier n’est pas un agenda (iCalendar)";

struct StoredEvent {
    std::string uid;
    std::optional<std::string> replaces;  // RECURRENCE-ID as written, for an occurrence that replaces one
    std::string text;                     // the VEVENT as iCalendar text
    std::string first_day;                // local dates it can touch; no last day: no end
    std::optional<std::string> last_day;
};

struct ReadCalendar {
    std::vector<StoredEvent> events;
    std::string zones;  // a VCALENDAR holding only the file's VTIMEZONEs
    std::vector<std::string> unknown_zones;
    std::size_t event_count = 0;  // events as the user counts them: a series is one
};

// The text libical is given: without a byte-order mark, with its lines unfolded and its line
// ends made LF, as UTF-8 (text that is not UTF-8 is read as Windows-1252).
std::string prepared_calendar_text(std::string_view bytes);

// Reads on the libical thread. Fails with not_a_calendar_message for anything but a
// BEGIN:VCALENDAR ... END:VCALENDAR that libical reads as one.
std::expected<ReadCalendar, std::string> read_calendar(std::string_view bytes);

// The machine's zone is used for the zones named here; the subscription's error says so.
std::string unknown_zones_message(const std::vector<std::string>& zones);

}  // namespace remdex
