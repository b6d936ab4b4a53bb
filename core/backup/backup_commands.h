#pragma once
// Commands of the backup.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_export_backup(AppState& state, const Args& args);
CommandResult command_import_backup(AppState& state, const Args& args);
CommandResult command_reset_all(AppState& state, const Args& args);

}  // namespace remdex
