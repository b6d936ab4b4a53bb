#pragma once
// What the desktop shell reports of its window and tray icon, and what the program does then.

#include <string>

#include "core/lib/app_state.h"

namespace remdex {

// Brings the main window back: un-minimised, shown, focused.
void show_main_window(AppState& state);

// Close request of the main window: hide it (the first time ever, say where it went).
void handle_close_request(AppState& state);

// Clicks that the desktop shell receives on the tray icon.
void handle_tray_menu(AppState& state, const std::string& item_id);  // "open", "check", "quit"
void handle_tray_activate(AppState& state);                          // left click

// A button or the body of a reminder was pressed (keys of core/alerts/notification_actions.h).
// "C’est fait" completes the deadline as the interface's completion does; "Ouvrir" shows the
// window and asks the page to open the item; "Plus tard" puts its reminders off until tomorrow.
void handle_notification_action(AppState& state, const std::string& key);

// The computer woke from sleep: reminders that came due meanwhile are shown now, not at the
// alert thread's next turn. Returns at once; the refresh runs on a task of its own.
void handle_wake(AppState& state);

}  // namespace remdex
