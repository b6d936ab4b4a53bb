#pragma once
// get_snapshot.

#include "core/db/records.h"
#include "core/lib/commands.h"

namespace remdex {

// Everything the interface loads: deadlines, history, settings, today, platform.
std::expected<Snapshot, std::string> get_snapshot(AppState& state);

CommandResult command_get_snapshot(AppState& state, const Args& args);

}  // namespace remdex
