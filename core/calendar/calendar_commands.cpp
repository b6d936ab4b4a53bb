/*
 * Thin handlers that turn named arguments into calls on the calendar export, the feed and the
 * shared feeds, and the outcome into JSON. A failure passes on its message; an action with nothing
 * to tell answers null. Handlers that read the feed status themselves take the database lock,
 * while the export and the feed switches take it inside the functions they call.
 */
#include "core/calendar/calendar_commands.h"

#include "core/calendar/export.h"
#include "core/calendar/feed.h"
#include "core/calendar/shared_feeds.h"

namespace remdex {

CommandResult command_export_ics(AppState& state, const Args&) {
    auto file = export_ics_file(state);
    if (!file) return std::unexpected(file.error());
    return ordered_json(file->string());
}

CommandResult command_open_file(AppState& state, const Args& args) {
    auto opened = state.platform().open_with_default_handler(args.text("path"));
    if (!opened) return std::unexpected(opened.error());
    return ordered_json(nullptr);
}

// feed_status() takes no lock itself, so the guard here lasts until the answer is built.
CommandResult command_calendar_status(AppState& state, const Args&) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    return feed_status(guard->db(), state.config());
}

// enable_feed() and disable_feed() lock in short stretches and let go around their network calls,
// so they are called without the lock.
CommandResult command_calendar_enable(AppState& state, const Args&) { return enable_feed(state); }

CommandResult command_calendar_disable(AppState& state, const Args&) { return disable_feed(state); }

CommandResult command_calendar_open_here(AppState& state, const Args&) {
    ordered_json status;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        status = feed_status(guard->db(), state.config());
    }
    // feed_status() sets `webcal` to null when no token is stored, so there is no address to open.
    if (status["webcal"].is_null()) return std::unexpected(std::string("Abonnement inactif"));
    // The handler may block while it starts the calendar application: the lock is already released.
    auto opened = state.platform().open_with_default_handler(status["webcal"].get<std::string>());
    if (!opened) return std::unexpected(opened.error());
    return ordered_json(nullptr);
}

CommandResult command_shared_feeds(AppState& state, const Args&) { return list_shared_feeds(state); }

// `themeIds` is handed on as the JSON value received, not converted here.
CommandResult command_shared_feed_create(AppState& state, const Args& args) {
    return create_shared_feed(state, args.text("name"), args.value("themeIds"));
}

CommandResult command_shared_feed_update(AppState& state, const Args& args) {
    return update_shared_feed(state, args.integer("id"), args.text("name"), args.value("themeIds"));
}

CommandResult command_shared_feed_delete(AppState& state, const Args& args) {
    auto deleted = delete_shared_feed(state, args.integer("id"));
    if (!deleted) return std::unexpected(deleted.error());
    return ordered_json(nullptr);
}

}  // namespace remdex
