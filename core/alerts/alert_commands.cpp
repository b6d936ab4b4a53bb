#include "core/alerts/alert_commands.h"

#include "core/alerts/alert_engine.h"
#include "core/i18n/language.h"

namespace remdex {

CommandResult command_refresh_alerts(AppState& state, const Args&) { return to_json(refresh_alerts(state)); }

// Ignores the notifications switch and the hour: the user asked for it.
CommandResult command_test_notification(AppState& state, const Args&) {
    state.platform().show_notification(
        translate("Remdex veille sur vous ✦"),
        translate("Les notifications fonctionnent. Vous serez prévenu à temps, promis."));
    return ordered_json(nullptr);
}

// Desktop notifications need no permission here.
CommandResult command_notification_permission(AppState&, const Args&) { return ordered_json("granted"); }

CommandResult command_open_notification_settings(AppState& state, const Args&) {
    auto opened = state.platform().open_notification_settings();
    if (!opened) return std::unexpected(opened.error());
    return ordered_json(nullptr);
}

}  // namespace remdex
