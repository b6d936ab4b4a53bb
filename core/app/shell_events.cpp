#include "core/app/shell_events.h"

#include "core/alerts/alert_engine.h"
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

}  // namespace remdex
