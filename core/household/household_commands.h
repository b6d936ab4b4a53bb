/*
 * Declares four household commands that share one shape: application state and arguments go in,
 * and a CommandResult comes out.
 */
#pragma once
// Commands of the household.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_household_status(AppState& state, const Args& args);
CommandResult command_household_choose(AppState& state, const Args& args);
CommandResult command_household_sync_now(AppState& state, const Args& args);
CommandResult command_household_leave(AppState& state, const Args& args);

}  // namespace remdex
