#pragma once
// The tray icon, its menu, the attention indicators and what closing the window does.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/lib/app_state.h"

namespace remdex {

inline constexpr const char* tray_id = "remdex-tray";

// Creates the tray icon with its menu at start-up (plain picture, tooltip "Remdex");
// a failure stops the start.
std::expected<void, std::string> create_tray(AppState& state);

// The four entries open, check, separator, quit, labelled in the current language.
std::expected<std::vector<TrayMenuItem>, std::string> build_tray_menu(AppState& state);

// Brings the main window back: un-minimised, shown, focused.
void show_main_window(AppState& state);

// After an alert refresh: the taskbar badge, the tray picture with or without its red dot,
// and the tooltip, for this many urgent deadlines.
void update_indicators(AppState& state, std::int64_t urgent);

// After a language change: indicators and menu again in the new language.
void apply_language_to_tray(AppState& state);

// Close request of the main window: hide it (the first time ever, say where it went).
void handle_close_request(AppState& state);

// Clicks that the desktop shell receives on the tray icon.
void handle_tray_menu(AppState& state, const std::string& item_id);  // "open", "check", "quit"
void handle_tray_activate(AppState& state);                          // left click

}  // namespace remdex
