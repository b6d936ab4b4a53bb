#include "core/backup/backup_commands.h"

#include "core/backup/backup_ops.h"
#include "core/calendar/export.h"

namespace remdex {

CommandResult command_export_backup(AppState& state, const Args&) {
    auto file = export_folder(state.platform()) / backup_file_name(state.today());
    if (auto written = write_backup_file(state, file); !written) return std::unexpected(written.error());
    return ordered_json(file.string());
}

// The background refresh after a restore or a reset is the dispatcher's follow-up task.

CommandResult command_import_backup(AppState& state, const Args& args) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    // The file's text is read where the call holds it: a large backup is not copied again.
    const auto& text = args.value("json").get_ref<const std::string&>();
    auto restored = restore_backup(guard->db(), text, state.now_text());
    if (!restored) return std::unexpected(restored.error());
    return ordered_json(*restored);
}

CommandResult command_reset_all(AppState& state, const Args&) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    if (auto reset = reset_all_data(guard->db()); !reset) return std::unexpected(reset.error());
    return ordered_json(nullptr);
}

}  // namespace remdex
