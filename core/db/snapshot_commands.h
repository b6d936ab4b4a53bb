#pragma once
// get_snapshot.

#include "core/db/records.h"
#include "core/db/snapshot_json.h"
#include "core/lib/commands.h"

namespace remdex {

// Everything the interface loads: deadlines, history, settings, today, platform.
std::expected<Snapshot, std::string> get_snapshot(AppState& state);

CommandResult command_get_snapshot(AppState& state, const Args& args);

// The snapshot as the JSON text of get_snapshot's answer, written without building its tree:
// what a shell answers the page with when it can pass text through. Same errors as the command.
std::expected<std::string, std::string> get_snapshot_text(AppState& state, JsonOutput output);

}  // namespace remdex
