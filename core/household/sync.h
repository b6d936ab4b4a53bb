#pragma once
// One household sync pass through the shared folder.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/database.h"
#include "core/lib/app_state.h"
#include "core/household/membership.h"

namespace remdex {

struct SyncResult {
    std::int64_t added = 0;
    std::int64_t updated = 0;
    std::int64_t deleted = 0;
    std::vector<std::string> members;  // device names of the other members' files read
    std::vector<MemberFile> member_files;  // the same members with the time each wrote its file
    std::vector<SkippedFile> skipped;      // files of the household left unread, and why
};

// `added`, `updated`, `deleted`: the answer of household_sync_now and the "data-changed" payload.
nlohmann::ordered_json to_json(const SyncResult& result);
inline bool changed_anything(const SyncResult& r) { return r.added + r.updated + r.deleted > 0; }

// Runs with the lock held by the caller. Without a household folder, or with one that is not
// there (an unmounted cloud drive), it does nothing and reports nothing. Otherwise it merges
// every other member's file and every sync program's copy of one in one transaction, then
// publishes this computer's file when its content changed (or the file there is not the one
// it wrote), and records the time, the members and the files it skipped.
//
// Before merging, a change made here since the last publication that carries a stamp no later
// than the version it replaced (this computer's clock is behind) is stamped one second after
// that version: an edit made after seeing another one wins over it whatever the clocks say.
std::expected<SyncResult, std::string> sync_household(AppState& state, Database& db);

}  // namespace remdex
