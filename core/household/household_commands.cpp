#include "core/household/household_commands.h"

#include "core/lib/not_built.h"

namespace remdex {

CommandResult command_household_status(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_household_choose(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_household_sync_now(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_household_leave(AppState&, const Args&) { return not_built_yet(); }

}  // namespace remdex
