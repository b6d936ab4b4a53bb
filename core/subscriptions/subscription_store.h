#pragma once
// The calendars that come in, as the database keeps them: one row per calendar, its events in
// a table of their own (never among the deadlines). A reading replaces a calendar's events
// whole, in one transaction.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/database.h"
#include "core/subscriptions/ical_reader.h"
#include "core/subscriptions/occurrences.h"

namespace remdex {

struct SubscriptionRow {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> url;  // nothing: an imported file
    std::string theme;
    std::int64_t event_count = 0;
    std::optional<std::string> last_read, error, zone_error;
    std::optional<std::string> etag, last_modified, body_hash;
    std::int64_t failures = 0;
    std::optional<std::string> next_try;
    std::optional<std::int64_t> held_count;
};

// The `Subscription` of the commands: id, name, url, themeId, eventCount, lastRead, error.
nlohmann::ordered_json subscription_json(const SubscriptionRow& row);

std::expected<std::vector<SubscriptionRow>, std::string> subscription_rows(Database& db);
std::expected<std::optional<SubscriptionRow>, std::string> subscription_row(Database& db, std::int64_t id);
// The imported calendar of that name, if there is one.
std::expected<std::optional<SubscriptionRow>, std::string> imported_named(Database& db, const std::string& name);

std::expected<std::int64_t, std::string> insert_subscription(Database& db, const std::string& name,
                                                             const std::optional<std::string>& url,
                                                             const std::string& theme, const std::string& now);

// What a good reading leaves on the row besides its events.
struct ReadingMarks {
    std::string now;
    std::optional<std::string> etag, last_modified, body_hash;
};

// Replaces the calendar's events whole and marks the reading good, in one transaction.
std::expected<void, std::string> replace_events(Database& db, std::int64_t id, const ReadCalendar& calendar,
                                                const ReadingMarks& marks);
// A reading that found nothing new (304, or the same body): the last reading is now.
std::expected<void, std::string> mark_unchanged(Database& db, std::int64_t id, const ReadingMarks& marks);
// A failed reading: the events stay, the error shows, the next try waits.
std::expected<void, std::string> mark_failed(Database& db, std::int64_t id, const std::string& error,
                                             std::int64_t failures, const std::string& next_try);
// A reading that lost most of the calendar, kept aside until the next one confirms it.
std::expected<void, std::string> mark_held(Database& db, std::int64_t id, std::int64_t count, const std::string& now);
std::expected<void, std::string> set_subscription_url(Database& db, std::int64_t id, const std::string& url);
std::expected<void, std::string> set_subscription_theme(Database& db, std::int64_t id, const std::string& theme);
std::expected<void, std::string> delete_subscription(Database& db, std::int64_t id);

std::expected<std::vector<CalendarVersion>, std::string> calendar_versions(Database& db);
std::expected<StoredCalendar, std::string> stored_calendar(Database& db, const CalendarVersion& key);

}  // namespace remdex
