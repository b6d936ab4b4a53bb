#include "core/household/membership.h"

#include "core/db/settings.h"
#include "core/household/device.h"
#include "core/lib/dates.h"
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

constexpr const char* report_key = "household_files";

struct Report {
    std::vector<MemberFile> members;
    std::vector<SkippedFile> skipped;
};

// Missing or unreadable counts as nothing read and nothing skipped.
Report stored_report(Database& db) {
    Report report;
    auto text = get_setting(db, report_key);
    if (!text) return report;
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return report;
    auto text_of = [](const nlohmann::json& object, const char* name) {
        auto found = object.find(name);
        return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    if (auto members = parsed.find("members"); members != parsed.end() && members->is_array())
        for (const auto& m : *members)
            if (m.is_object()) report.members.push_back({text_of(m, "name"), text_of(m, "writtenAt")});
    if (auto skipped = parsed.find("skipped"); skipped != parsed.end() && skipped->is_array())
        for (const auto& f : *skipped)
            if (f.is_object()) report.skipped.push_back({text_of(f, "file"), text_of(f, "reason")});
    return report;
}

bool written_long_ago(const std::string& written_at, const LocalTime& now) {
    LocalTime written;
    if (!parse_stamp(written_at, written)) return false;
    return days_between(date_of(written), date_of(now)) >= silent_after_days;
}

}  // namespace

std::expected<void, std::string> store_sync_report(Database& db, const std::vector<MemberFile>& members,
                                                   const std::vector<SkippedFile>& skipped) {
    nlohmann::ordered_json report;
    report["members"] = nlohmann::ordered_json::array();
    for (const auto& m : members) report["members"].push_back({{"name", m.name}, {"writtenAt", m.written_at}});
    report["skipped"] = nlohmann::ordered_json::array();
    for (const auto& f : skipped) report["skipped"].push_back({{"file", f.file}, {"reason", f.reason}});
    return put_setting(db, report_key, report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

nlohmann::ordered_json to_json(const HouseholdStatus& s) {
    nlohmann::ordered_json j;
    j["folder"] = s.folder ? nlohmann::ordered_json(*s.folder) : nlohmann::ordered_json(nullptr);
    j["deviceName"] = s.device_name;
    j["members"] = s.members;
    j["lastSync"] = s.last_sync ? nlohmann::ordered_json(*s.last_sync) : nlohmann::ordered_json(nullptr);
    j["memberFiles"] = nlohmann::ordered_json::array();
    for (const auto& m : s.member_files)
        j["memberFiles"].push_back({{"name", m.name}, {"writtenAt", m.written_at}, {"silent", m.silent}});
    j["skipped"] = nlohmann::ordered_json::array();
    for (const auto& f : s.skipped) j["skipped"].push_back({{"file", f.file}, {"reason", f.reason}});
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
    if (auto folder = get_setting(db, "household_dir"); folder && is_folder(*folder)) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(*folder) / member_file_name(this_device_id(state)), ignored);
    }
    for (const char* key : {"household_dir", "household_hash", "household_last_sync", "household_members", report_key,
                            "household_written"})
        (void)delete_setting(db, key);
}

HouseholdStatus household_status(AppState& state, Database& db) {
    HouseholdStatus status;
    if (auto folder = get_setting(db, "household_dir"); folder && is_folder(*folder)) status.folder = *folder;
    status.device_name = state.platform().device_name();
    status.members = stored_members(db);
    status.last_sync = get_setting(db, "household_last_sync");
    Report report = stored_report(db);
    const LocalTime now = state.clock().now();
    for (auto& m : report.members) m.silent = written_long_ago(m.written_at, now);
    status.member_files = std::move(report.members);
    status.skipped = std::move(report.skipped);
    return status;
}

}  // namespace remdex
