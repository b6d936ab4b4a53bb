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

}  // namespace remdex
