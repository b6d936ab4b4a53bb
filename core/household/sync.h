#pragma once
// One household sync pass through the shared folder.

#include <cstdint>
#include <expected>
#include <string>

#include "core/db/database.h"
#include "core/lib/app_state.h"

namespace remdex {

struct SyncResult {
    std::int64_t added = 0;
    std::int64_t updated = 0;
    std::int64_t deleted = 0;
};

// Runs with the lock held by the caller.
std::expected<SyncResult, std::string> sync_household(AppState& state, Database& db);

}  // namespace remdex
