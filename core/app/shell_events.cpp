#include "core/app/shell_events.h"

#include "core/alerts/alert_engine.h"
#include "core/alerts/notification_actions.h"
#include "core/app/command_table.h"
#include "core/db/settings.h"
#include "core/i18n/language.h"

namespace remdex {

void show_main_window(AppState& state) { state.platform().show_main_window(); }

void handle_close_request(AppState& state) {
    state.platform().hide_main_window();
    {
        auto guard = state.lock_db();
        if (!guard) return;
        if (get_setting(guard->db(), "tray_hint_shown")) return;
        (void)put_setting(guard->db(), "tray_hint_shown", "1");
    }
    // Once in the life of the database, whatever the notifications setting says.
    state.platform().show_notification(
        translate("Remdex reste à vos côtés"),
        translate("L'application continue de veiller discrètement pour vous prévenir à temps. Cliquez sur son icône "
                  "pour la rouvrir."));
}

void handle_tray_menu(AppState& state, const std::string& item_id) {
    if (item_id == "open") {
        show_main_window(state);
    } else if (item_id == "check") {
        refresh_alerts(state);
    } else if (item_id == "quit") {
        state.platform().exit_process(0);
    }
}

void handle_tray_activate(AppState& state) { show_main_window(state); }

void handle_notification_action(AppState& state, const std::string& key) {
    auto request = parse_action_key(key);
    if (!request) return;
    if (request->kind == ActionRequest::Kind::complete) {
        // The interface's own command, so the history and the follow-up are the same; a deadline
        // completed or deleted meanwhile just answers an error, which nobody is there to read.
        const Command* complete = find_command("complete_deadline");
        if (complete) (void)run_command(state, *complete, nlohmann::json{{"id", *request->deadline_id}});
        return;
    }
    if (request->kind == ActionRequest::Kind::snooze) {
        // A deadline completed or deleted meanwhile has nothing left to put off.
        (void)snooze_reminders(state, *request->deadline_id);
        return;
    }
    show_main_window(state);
    // The page opens the detail sheet of the deadline with this id, or the list when the id is
    // null (a grouped notification): event "open-deadline", payload {"id": N} or {"id": null}.
    nlohmann::ordered_json payload;
    payload["id"] = request->deadline_id ? nlohmann::ordered_json(*request->deadline_id) : nlohmann::ordered_json(nullptr);
    state.platform().emit_event("open-deadline", payload);
}

void handle_wake(AppState& state) {
    state.spawn_task([&state] {
        try {
            refresh_alerts(state);
        } catch (...) {
            // Background work reports nothing; the alert thread tries again.
        }
    });
}

}  // namespace remdex
