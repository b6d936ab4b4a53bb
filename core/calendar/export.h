#pragma once
// Writing the calendar to a file the user opens or sends on.

#include <expected>
#include <filesystem>
#include <string>

#include "core/lib/app_state.h"

namespace remdex {

inline constexpr const char* ics_file_name = "Remdex-agenda.ics";

// Where exports go: Downloads, else Documents, else the home folder; created when missing
// (a failure to create it shows up when the file is written). Shared with the backup.
std::filesystem::path export_folder(Platform& platform);

// Builds the calendar and writes it to "Remdex-agenda.ics" in the export folder, replacing
// any earlier file. Answers the file's path.
std::expected<std::filesystem::path, std::string> export_ics_file(AppState& state);

}  // namespace remdex
