#pragma once
// The notification identity: the icon file beside the database and the desktop entry that
// gives notifications the product's name and icon.

#include <expected>
#include <filesystem>
#include <string>

#include "core/lib/app_state.h"

namespace remdex {

inline constexpr const char* notification_icon_name = "remdex-notification.png";

// Where the desktop entry goes: <application id>.desktop in the platform's folder of desktop
// entries ($XDG_DATA_HOME/applications on the desktop).
std::filesystem::path desktop_entry_path(AppState& state);

// The text of the desktop entry for the given executable and icon file.
std::string desktop_entry_text(const std::filesystem::path& executable, const std::filesystem::path& icon);

// Writes the 256×256 icon as "remdex-notification.png" in the application-data folder
// (replacing any earlier copy) and the desktop entry naming "Remdex" and that icon; an
// installed copy leaves the entry to its package.
// Start-up ignores the error; it names the first step that failed.
std::expected<void, std::string> register_notification_identity(AppState& state);

}  // namespace remdex
