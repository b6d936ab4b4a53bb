/*
 * Gathers all that the interface loads into one snapshot and answers with it either as a JSON tree
 * or as ready text. Both forms go through get_snapshot, so they share its data and its errors.
 */
#include "core/db/snapshot_commands.h"

#include "core/db/deadline_ops.h"
#include "core/db/settings.h"

namespace remdex {

std::expected<Snapshot, std::string> get_snapshot(AppState& state) {
    // The guard lives until the function returns, so the roll-forward and the three reads below
    // happen under one hold of the database lock.
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    Database& db = guard->db();

    // Weekly series move on by themselves; a failure here must not cost the user the snapshot.
    (void)roll_weekly_forward(db, state.today());

    Snapshot snapshot;
    // Read after the roll-forward, so that the list already shows any dates it moved.
    auto deadlines = query_all_deadlines(db);
    if (!deadlines) return std::unexpected(deadlines.error());
    auto history = query_history(db);
    if (!history) return std::unexpected(history.error());
    auto settings = all_settings(db);
    if (!settings) return std::unexpected(settings.error());
    // Filled only once all three queries have succeeded; a caller gets a complete snapshot or an
    // error.
    snapshot.deadlines = std::move(*deadlines);
    snapshot.history = std::move(*history);
    snapshot.settings = std::move(*settings);
    snapshot.today = state.today();
    snapshot.platform = state.config().platform_name;
    return snapshot;
}

CommandResult command_get_snapshot(AppState& state, const Args&) {
    auto snapshot = get_snapshot(state);
    if (!snapshot) return std::unexpected(snapshot.error());
    return to_json(*snapshot);
}

std::expected<std::string, std::string> get_snapshot_text(AppState& state, JsonOutput output) {
    auto snapshot = get_snapshot(state);
    if (!snapshot) return std::unexpected(snapshot.error());
    return snapshot_json_text(*snapshot, output);
}

}  // namespace remdex
