#pragma once
// The tray icon, its menu and the attention indicators.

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

// After an alert refresh: the taskbar badge, the tray picture with or without its red dot,
// and the tooltip, for this many urgent deadlines.
void update_indicators(AppState& state, std::int64_t urgent);

// After a language change: indicators and menu again in the new language.
void apply_language_to_tray(AppState& state);

}  // namespace remdex
