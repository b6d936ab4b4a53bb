#pragma once
// Commands of the updates.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_check_update(AppState& state, const Args& args);
CommandResult command_pending_update(AppState& state, const Args& args);
CommandResult command_install_update(AppState& state, const Args& args);

}  // namespace remdex
