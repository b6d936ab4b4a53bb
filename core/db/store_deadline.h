#pragma once
// The one write path of a deadline: every check in its order, the normalisations, the row,
// then the photo. Used by save_deadline and by the restore of a backup.

#include <expected>
#include <string>

#include "core/lib/database.h"
#include "core/db/deadline_input.h"
#include "core/db/records.h"

namespace remdex {

// The caller holds the database lock; `now` is the save's time stamp ("YYYY-MM-DDTHH:MM:SS").
// A failed check writes nothing. A photo that cannot be decoded fails after the row was
// written (the row stays). Editing a missing id writes nothing: "Échéance introuvable".
std::expected<Deadline, std::string> store_deadline(Database& db, const DeadlineInput& input, const std::string& now);

}  // namespace remdex
