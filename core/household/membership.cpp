/*
 * Keeps this computer's tie to the household as rows in the settings: the folder, the last
 * fingerprint, the last sync time and the member names. Joining writes the folder and clears the
 * fingerprint, the sync fills in the others, and leaving deletes all four. The status is put
 * together from these settings and the platform's device name, without reading any member file.
 */
#include "core/household/membership.h"

#include "core/db/settings.h"
#include "core/household/device.h"
#include "core/lib/outside_files.h"

namespace remdex {
namespace {

// The error code overload keeps a missing drive or a denied path from throwing; both count as no
// folder.
bool is_folder(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

// One entry that is not text voids the whole list, so the result is either complete or empty.
std::vector<std::string> stored_members(Database& db) {
    auto text = get_setting(db, "household_members");
    if (!text) return {};
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return {};
    std::vector<std::string> names;
    for (const auto& name : parsed) {
        if (!name.is_string()) return {};
        names.push_back(name.get<std::string>());
    }
    return names;
}

}  // namespace

nlohmann::ordered_json to_json(const HouseholdStatus& s) {
    nlohmann::ordered_json j;
    j["folder"] = s.folder ? nlohmann::ordered_json(*s.folder) : nlohmann::ordered_json(nullptr);
    j["deviceName"] = s.device_name;
    j["members"] = s.members;
    j["lastSync"] = s.last_sync ? nlohmann::ordered_json(*s.last_sync) : nlohmann::ordered_json(nullptr);
    return j;
}

std::string this_device_id(AppState& state) {
    return device_id(state.config().app_id, state.platform().machine_key());
}

std::expected<void, std::string> join_household(Database& db, const std::filesystem::path& folder) {
    if (!is_folder(folder)) return std::unexpected(std::string("Ce dossier est introuvable."));
    const auto probe = folder / ".remdex-test";
    // Created anew, never through a link someone left under that name.
    if (!create_new_file(probe, "ok")) return std::unexpected(std::string("Remdex ne peut pas écrire dans ce dossier"));
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    // The folder is stored once the write test has passed, so a refused folder leaves the earlier
    // household setting in place.
    if (auto stored = put_setting(db, "household_dir", folder.string()); !stored) return stored;
    return delete_setting(db, "household_hash");
}

void leave_household(AppState& state, Database& db) {
    // The file goes first, because its path comes from the setting deleted below.
    if (auto folder = get_setting(db, "household_dir"); folder && is_folder(*folder)) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(*folder) / member_file_name(this_device_id(state)), ignored);
    }
    for (const char* key : {"household_dir", "household_hash", "household_last_sync", "household_members"})
        (void)delete_setting(db, key);
}

HouseholdStatus household_status(AppState& state, Database& db) {
    HouseholdStatus status;
    if (auto folder = get_setting(db, "household_dir"); folder && is_folder(*folder)) status.folder = *folder;
    status.device_name = state.platform().device_name();
    status.members = stored_members(db);
    status.last_sync = get_setting(db, "household_last_sync");
    return status;
}

}  // namespace remdex
