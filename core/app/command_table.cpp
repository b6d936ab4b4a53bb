// The one list of commands the interface may send. Each row: name, arguments in
// decoding order, the thread it runs on, when it starts the follow-up task, the handler.

#include "core/app/command_table.h"

#include <algorithm>

#include "core/alerts/alert_commands.h"
#include "core/backup/backup_commands.h"
#include "core/calendar/calendar_commands.h"
#include "core/calendar/shared_feeds.h"
#include "core/db/deadline_commands.h"
#include "core/db/records.h"
#include "core/db/snapshot_commands.h"
#include "core/documents/document_commands.h"
#include "core/household/household_commands.h"
#include "core/app/app_info.h"
#include "core/app/background.h"
#include "core/app/setting_commands.h"
#include "core/ocr/ocr_commands.h"
#include "core/subscriptions/subscription_commands.h"
#include "core/update/update_commands.h"

namespace remdex {
namespace {

// Rule for commands whose success alone is reason enough for the follow-up task; run_command asks
// it only after a success, so a failed handler starts nothing.
bool always(const Args&, const ordered_json&) { return true; }

// Alerts depend on these two settings, the shared calendars on the themes; the rest are the interface's own.
bool alert_setting(const Args& args, const ordered_json&) {
    // Looks at the key alone, so storing the value a setting already has still counts.
    auto key = args.text("key");
    return key == "notifications" || key == "notify_hour" || key == "themes";
}

// Judges by the handler's answer, not by the arguments: added 0, updated 2, deleted 0 sums to 2
// and starts the follow-up, while three zeros do not.
bool sync_changed_something(const Args&, const ordered_json& result) {
    // An absent member counts as 0. The contains() test has to come first, because operator[] on a
    // const JSON object is undefined for a missing key.
    auto count = [&](const char* member) { return result.contains(member) ? result[member].get<std::int64_t>() : 0; };
    return count("added") + count("updated") + count("deleted") > 0;
}

// Check attached to the steps of set_checklist. It tries read_step on each element, drops the
// value and keeps only whether it threw; the first bad step ends the loop, and an empty list
// passes.
std::expected<void, std::string> check_steps(const nlohmann::json& steps) {
    try {
        for (const auto& step : steps) (void)read_step(step);
    } catch (const json_fields::JsonShapeError& fault) {
        return std::unexpected(step_fault_description(fault));
    }
    return {};
}

constexpr auto I = ArgType::integer;
constexpr auto T = ArgType::text;
constexpr auto M = RunsOn::main;
constexpr auto W = RunsOn::worker;

}  // namespace

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        {"get_snapshot", {}, M, nullptr, command_get_snapshot},
        {"set_setting", {{"key", T}, {"value", T}}, M, alert_setting, command_set_setting},
        {"save_deadline", {{"input", ArgType::object, check_deadline_input}}, M, always, command_save_deadline},
        {"complete_deadline", {{"id", I}}, M, always, command_complete_deadline},
        {"reactivate_deadline", {{"id", I}}, M, always, command_reactivate_deadline},
        {"delete_deadline", {{"id", I}}, M, always, command_delete_deadline},
        {"set_checklist", {{"id", I}, {"steps", ArgType::array, check_steps}}, M, always, command_set_checklist},
        {"refresh_alerts", {}, M, nullptr, command_refresh_alerts},
        {"test_notification", {}, W, nullptr, command_test_notification},
        {"notification_permission", {}, W, nullptr, command_notification_permission},
        {"open_notification_settings", {}, W, nullptr, command_open_notification_settings},
        {"app_info", {}, M, nullptr, command_app_info},
        {"check_update", {}, W, nullptr, command_check_update},
        {"pending_update", {}, M, nullptr, command_pending_update},
        {"install_update", {}, W, nullptr, command_install_update},
        {"export_ics", {}, M, nullptr, command_export_ics},
        {"open_file", {{"path", T}}, M, nullptr, command_open_file},
        {"calendar_status", {}, M, nullptr, command_calendar_status},
        {"calendar_enable", {}, W, nullptr, command_calendar_enable},
        {"calendar_disable", {}, W, nullptr, command_calendar_disable},
        {"calendar_open_here", {}, M, nullptr, command_calendar_open_here},
        {"shared_feeds", {}, M, nullptr, command_shared_feeds},
        {"shared_feed_create", {{"name", T}, {"themeIds", ArgType::array, check_theme_ids}}, W, nullptr,
         command_shared_feed_create},
        {"shared_feed_update", {{"id", I}, {"name", T}, {"themeIds", ArgType::array, check_theme_ids}}, W, nullptr,
         command_shared_feed_update},
        {"shared_feed_delete", {{"id", I}}, W, nullptr, command_shared_feed_delete},
        {"get_photo", {{"id", I}}, M, nullptr, command_get_photo},
        {"list_attachments", {{"id", I}}, M, nullptr, command_list_attachments},
        {"add_attachment", {{"id", I}, {"name", T}, {"data", T}}, M, nullptr, command_add_attachment},
        {"delete_attachment", {{"attachmentId", I}}, M, nullptr, command_delete_attachment},
        {"get_attachment_data", {{"attachmentId", I}}, M, nullptr, command_get_attachment_data},
        {"open_attachment", {{"attachmentId", I}}, M, nullptr, command_open_attachment},
        {"export_backup", {}, W, nullptr, command_export_backup},
        {"import_backup", {{"json", T}}, M, always, command_import_backup},
        {"import_backup_file", {{"path", T}}, W, always, command_import_backup_file},
        {"backup_choose", {}, W, nullptr, command_backup_choose},
        {"reset_all", {}, M, always, command_reset_all},
        {"household_status", {}, M, nullptr, command_household_status},
        {"household_choose", {}, W, always, command_household_choose},
        {"household_sync_now", {}, M, sync_changed_something, command_household_sync_now},
        {"household_leave", {}, M, nullptr, command_household_leave},
        {"ocr_image", {{"data", T}}, W, nullptr, command_ocr_image},
        {"calendar_subscribe", {{"url", T}, {"name", T}, {"themeId", T}}, W, nullptr, command_calendar_subscribe},
        {"calendar_import", {{"text", T}, {"name", T}, {"themeId", T}}, W, nullptr, command_calendar_import},
        {"calendar_subscriptions", {}, M, nullptr, command_calendar_subscriptions},
        {"calendar_refresh", {{"id", ArgType::integer_or_null}}, W, nullptr, command_calendar_refresh},
        {"calendar_unsubscribe", {{"id", I}}, M, nullptr, command_calendar_unsubscribe},
        {"calendar_occurrences", {{"from", T}, {"to", T}}, W, nullptr, command_calendar_occurrences},
    };
    return table;
}

// Exact, case-sensitive search from the top; nullptr means no such command, and callers test for
// it before using the row.
const Command* find_command(std::string_view name) {
    const auto& table = command_table();
    auto found = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    return found == table.end() ? nullptr : &*found;
}

// Expects arguments that already fit the row: dispatch decodes them first, and the notification
// handler builds its own id. The handler and the follow-up rule read the same decoded object.
CommandResult run_command(AppState& state, const Command& command, const nlohmann::json& args) {
    static const nlohmann::json no_arguments = nlohmann::json::object();
    // Null arguments are read as an empty object. Because that object is static, the reference
    // binds to something that outlives the call, and args is not copied.
    const nlohmann::json& given = args.is_null() ? no_arguments : args;
    Args decoded(given);
    CommandResult result;
    // Nothing thrown inside a handler may cross into the shell; it becomes the call's error text.
    try {
        result = command.handler(state, decoded);
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    // The order of the tests matters: *result exists only on success, and the rule may be nullptr.
    // Saving "notify_hour" passes all three and starts the task; saving "lang" succeeds but stops
    // at alert_setting.
    if (result && command.follow_up && command.follow_up(decoded, *result)) start_follow_up(state);
    return result;
}

}  // namespace remdex
