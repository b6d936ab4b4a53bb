#pragma once
// Commands of the backup.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_export_backup(AppState& state, const Args& args);
CommandResult command_import_backup(AppState& state, const Args& args);
// `path`: the backup file, read as a stream; same answer and texts as import_backup.
CommandResult command_import_backup_file(AppState& state, const Args& args);
// The system's file chooser for a backup: the path, or "CANCELLED".
CommandResult command_backup_choose(AppState& state, const Args& args);
CommandResult command_reset_all(AppState& state, const Args& args);

}  // namespace remdex
