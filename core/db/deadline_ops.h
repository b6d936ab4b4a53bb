#pragma once
// Operations that change deadlines: completion, reactivation, deletion, checklist and the
// roll-forward of weekly series. The caller holds the database lock; `now` is a time stamp
// "YYYY-MM-DDTHH:MM:SS" and `today` a date "YYYY-MM-DD".

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/lib/database.h"
#include "core/db/records.h"

namespace remdex {

// Moves weekly series whose occurrence is over to their next occurrence; answers how many moved.
std::expected<std::int64_t, std::string> roll_weekly_forward(Database& db, const std::string& today);

// The date a renewing deadline moves to when completed on `today`: its due date plus the
// months as often as needed to pass today, or, when it renews from the day it is done, today
// plus the months. A day past the end of a shorter month becomes its last day.
std::expected<std::string, std::string> next_due_date(const Deadline& deadline, const std::string& today);

// Records the completion in the history (with the date that was due); a monthly deadline moves
// to its next date, any other is done. Either way its put-off reminders are forgotten.
std::expected<Deadline, std::string> complete_deadline(Database& db, std::int64_t id, const std::string& now,
                                                       const std::string& today);

std::expected<Deadline, std::string> reactivate_deadline(Database& db, std::int64_t id, const std::string& now);

// Leaves a tombstone for the household, removes the documents, the row and its reminder memory.
// The history is kept. A missing id changes nothing and is not an error.
std::expected<void, std::string> delete_deadline(Database& db, std::int64_t id, const std::string& now);

std::expected<Deadline, std::string> set_checklist(Database& db, std::int64_t id, const std::vector<Step>& steps,
                                                   const std::string& now);

}  // namespace remdex
