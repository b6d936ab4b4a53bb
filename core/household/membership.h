#pragma once
// Joining and leaving the household, and its state as the interface shows it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/database.h"
#include "core/lib/app_state.h"

namespace remdex {

inline constexpr const char* household_chooser_title =
    "Dossier partagé du foyer (iCloud Drive, OneDrive, Dropbox, Google Drive…)";

struct HouseholdStatus {
    std::optional<std::string> folder;  // only when it is an existing directory
    std::string device_name;
    std::vector<std::string> members;
    std::optional<std::string> last_sync;
};

nlohmann::ordered_json to_json(const HouseholdStatus& status);

// This computer's id in the household (from the platform's machine key).
std::string this_device_id(AppState& state);

// Checks that the folder exists and takes a file, then stores it and forgets the last
// fingerprint so that the next sync writes this computer's file. The caller holds the lock.
std::expected<void, std::string> join_household(Database& db, const std::filesystem::path& folder);

// Removes this computer's file from the folder (when reachable) and the household settings;
// local deadlines and tombstones stay. Failures are ignored. The caller holds the lock.
void leave_household(AppState& state, Database& db);

// The caller holds the lock.
HouseholdStatus household_status(AppState& state, Database& db);

}  // namespace remdex
