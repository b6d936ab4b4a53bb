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

// Another member's file as the last sync read it.
struct MemberFile {
    std::string name;        // its device name
    std::string written_at;  // its `exportedAt`, by that computer's clock
    bool silent = false;     // written 30 days or more before today (filled by the status)
};

// Why a file of the household was not read.
inline constexpr const char* skipped_partial = "partial";        // still being copied or written
inline constexpr const char* skipped_unreadable = "unreadable";  // cut short or damaged
inline constexpr const char* skipped_foreign = "foreign";        // another program's file
inline constexpr const char* skipped_not_a_file = "not-a-file";  // a link, a folder, a FIFO
inline constexpr const char* skipped_too_large = "too-large";

struct SkippedFile {
    std::string file;  // its name in the folder
    std::string reason;
};

struct HouseholdStatus {
    std::optional<std::string> folder;  // only when it is an existing directory
    std::string device_name;
    std::vector<std::string> members;
    std::optional<std::string> last_sync;
    std::vector<MemberFile> member_files;  // in the order of `members`
    std::vector<SkippedFile> skipped;
};

inline constexpr int silent_after_days = 30;

// What the last sync read and skipped, for the status. The caller holds the lock.
std::expected<void, std::string> store_sync_report(Database& db, const std::vector<MemberFile>& members,
                                                   const std::vector<SkippedFile>& skipped);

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
