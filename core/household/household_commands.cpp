/*
 * Runs the household's commands: status, choosing a folder, syncing and leaving. Work on the
 * database happens under its lock, while the folder chooser and the "data-changed" event run
 * outside it. Choosing joins first and then syncs, and the event is sent only when the sync
 * changed something.
 */
#include "core/household/household_commands.h"

#include "core/household/membership.h"
#include "core/household/sync.h"

namespace remdex {

// The background refresh that follows a join or a sync that changed something is the
// dispatcher's follow-up task.

CommandResult command_household_status(AppState& state, const Args&) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    return to_json(household_status(state, guard->db()));
}

CommandResult command_household_choose(AppState& state, const Args&) {
    auto folder = state.platform().choose_folder(household_chooser_title);
    // Closing the chooser ends here, before the lock is taken or anything is joined.
    if (!folder) return std::unexpected(std::string("CANCELLED"));
    SyncResult synced;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        // Joining comes before the sync. If the sync then fails, its error is returned without
        // leaving the household again.
        if (auto joined = join_household(guard->db(), *folder); !joined) return std::unexpected(joined.error());
        auto result = sync_household(state, guard->db());
        if (!result) return std::unexpected(result.error());
        synced = std::move(*result);
    }
    if (changed_anything(synced)) state.platform().emit_event("data-changed", to_json(synced));
    // The first guard ended with its block, so the status needs the lock again.
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    return to_json(household_status(state, guard->db()));
}

CommandResult command_household_sync_now(AppState& state, const Args&) {
    // Outlives the block, so that the event and the answer can use it once the lock is released.
    SyncResult synced;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        auto result = sync_household(state, guard->db());
        if (!result) return std::unexpected(result.error());
        synced = std::move(*result);
    }
    if (changed_anything(synced)) state.platform().emit_event("data-changed", to_json(synced));
    return to_json(synced);
}

CommandResult command_household_leave(AppState& state, const Args&) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    leave_household(state, guard->db());
    // Read after leaving and under the same lock, so the answer shows the new state.
    return to_json(household_status(state, guard->db()));
}

}  // namespace remdex
