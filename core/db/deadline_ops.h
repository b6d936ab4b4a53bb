#pragma once
// Operations that change deadlines: roll-forward of weekly series, completion, deletion.

#include <cstdint>
#include <expected>
#include <string>

#include "core/db/database.h"

namespace remdex {

// Moves weekly series whose occurrence is over to their next occurrence; answers how many moved.
std::expected<std::int64_t, std::string> roll_weekly_forward(Database& db, const std::string& today);

}  // namespace remdex
