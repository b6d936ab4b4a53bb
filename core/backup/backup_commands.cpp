#include "core/backup/backup_commands.h"

#include "core/lib/not_built.h"

namespace remdex {

CommandResult command_export_backup(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_import_backup(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_reset_all(AppState&, const Args&) { return not_built_yet(); }

}  // namespace remdex
