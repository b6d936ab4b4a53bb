#pragma once
// Reminders put off with "Plus tard": one row per deadline, for the due date it was put off
// on, until a day (the reminder comes back that day at the reminder hour). Kept in this
// database only; the household never sees them. The caller holds the database lock.

#include <cstdint>
#include <expected>
#include <map>
#include <string>

#include "core/lib/database.h"

namespace remdex {

struct Snooze {
    std::string due_date;  // the deadline's due date when it was put off
    std::string until;     // "YYYY-MM-DD"
};

// Puts an active deadline's reminders off until `until`, replacing an earlier snooze. A
// deadline that is missing or done is left alone.
std::expected<void, std::string> put_off_reminders(Database& db, std::int64_t id, const std::string& until);

std::expected<void, std::string> clear_snooze(Database& db, std::int64_t id);

// Clears the snooze when the deadline's date is no longer `due_date`.
std::expected<void, std::string> clear_snooze_unless_due(Database& db, std::int64_t id, const std::string& due_date);

// The snoozes that still hold, by deadline id. Those whose deadline is gone, done or moved to
// another date (deleted by the household, a reset, a sync) are dropped first.
std::expected<std::map<std::int64_t, Snooze>, std::string> standing_snoozes(Database& db);

}  // namespace remdex
