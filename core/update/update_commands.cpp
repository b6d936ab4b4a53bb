#include "core/update/update_commands.h"

#include "core/lib/not_built.h"

namespace remdex {

CommandResult command_check_update(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_pending_update(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_install_update(AppState&, const Args&) { return not_built_yet(); }

}  // namespace remdex
