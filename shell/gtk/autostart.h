#pragma once
// Start at login through an XDG autostart entry that launches the program with "--hidden".

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace remdex::gtk {

// The whole autostart entry for this executable.
std::string autostart_entry(const std::filesystem::path& executable);

// <config dir>/autostart/<application id>.desktop
std::filesystem::path autostart_file(const std::filesystem::path& config_dir, std::string_view app_id);

// Present and not switched off by the desktop ("Hidden=true").
std::expected<bool, std::string> autostart_query(const std::filesystem::path& file);
std::expected<void, std::string> autostart_write(const std::filesystem::path& file, const std::filesystem::path& executable);
std::expected<void, std::string> autostart_remove(const std::filesystem::path& file);

}  // namespace remdex::gtk
