#include "core/db/deadline_commands.h"

#include "core/lib/not_built.h"

namespace remdex {

CommandResult command_save_deadline(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_complete_deadline(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_reactivate_deadline(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_delete_deadline(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_set_checklist(AppState&, const Args&) { return not_built_yet(); }

std::expected<void, std::string> check_deadline_input(const nlohmann::json&) { return {}; }

}  // namespace remdex
