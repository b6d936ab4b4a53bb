/*
 * Runs the start-up steps one after another. A database or tray that cannot be had ends the start
 * with its error text, while a failed notification identity or clean-up is ignored. Background
 * threads come last, once the state has its database.
 */
#include "core/app/startup.h"

#include <algorithm>

#include "core/alerts/notification_identity.h"
#include "core/db/schema.h"
#include "core/db/settings.h"
#include "core/i18n/language.h"
#include "core/tray/tray.h"
#include "core/update/leftovers.h"

namespace remdex {
namespace {

// Defaults of a first start. Failures are ignored: the program still starts.
void write_first_run_settings(AppState& state, Database& db) {
    if (!get_setting(db, "autostart_initialized")) {
        // Switched on exactly once in the life of a database; the user's later "off" stays.
        (void)state.platform().autostart_enable();
        (void)put_setting(db, "autostart_initialized", "1");
    }
    // Only a missing setting is filled in, so a choice the user has stored survives later starts.
    if (!get_setting(db, "notifications")) (void)put_setting(db, "notifications", "1");
    if (!get_setting(db, "notify_hour")) (void)put_setting(db, "notify_hour", "9");
    set_language(get_setting(db, "lang").value_or(""));
}

}  // namespace

std::expected<std::unique_ptr<BackgroundThreads>, std::string> run_startup(AppState& state,
                                                                          const StartupOptions& options) {
    auto db = open_database(state.platform().app_data_folder());
    if (!db) return std::unexpected(db.error());
    write_first_run_settings(state, **db);
    // Ownership passes to the state here, so nothing below may use db.
    state.attach_database(std::move(*db));

    (void)register_notification_identity(state);

    if (auto tray = create_tray(state); !tray) return std::unexpected(tray.error());

    bool hidden = std::ranges::find(options.arguments, "--hidden") != options.arguments.end();
    if (!hidden) state.platform().show_main_window();

    (void)clean_update_leftovers(state);

    // A null pointer here is still a success: the program has started, but without background
    // threads.
    if (!options.start_threads) return std::unique_ptr<BackgroundThreads>();
    return std::make_unique<BackgroundThreads>(state);
}

std::string startup_failure_message(const std::string& error) { return "Impossible de démarrer Remdex : " + error; }

}  // namespace remdex
