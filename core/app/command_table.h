#pragma once
// The one list of commands the interface may send, and running one decoded call.

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/commands.h"

namespace remdex {

const std::vector<Command>& command_table();
const Command* find_command(std::string_view name);

// Runs one decoded call on the current thread: handler, then the follow-up task when its
// rule says so (after the handler released the lock, before the answer).
CommandResult run_command(AppState& state, const Command& command, const nlohmann::json& args);

}  // namespace remdex
