#pragma once
// Commands of the deadline operations.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_save_deadline(AppState& state, const Args& args);
CommandResult command_complete_deadline(AppState& state, const Args& args);
CommandResult command_reactivate_deadline(AppState& state, const Args& args);
CommandResult command_delete_deadline(AppState& state, const Args& args);
CommandResult command_set_checklist(AppState& state, const Args& args);

// Shape check of the `input` argument of save_deadline.
std::expected<void, std::string> check_deadline_input(const nlohmann::json& input);

}  // namespace remdex
