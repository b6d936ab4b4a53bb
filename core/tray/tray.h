#pragma once
// The tray icon, its menu and the count indicators.

#include <expected>
#include <string>

#include "core/lib/app_state.h"

namespace remdex {

// Creates the tray icon with its menu at start-up; a failure stops the start.
std::expected<void, std::string> create_tray(AppState& state);

// After a language change: indicators and menu again in the new language.
void apply_language_to_tray(AppState& state);

// Close request of the main window: hide it (the first time, say where it went).
void handle_close_request(AppState& state);

}  // namespace remdex
