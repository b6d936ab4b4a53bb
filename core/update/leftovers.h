#pragma once
// Removes what an earlier update left beside the executable or in the temporary folder.

#include <expected>
#include <filesystem>
#include <string>

#include "core/lib/app_state.h"

namespace remdex {

// Deletes the running executable's "exe.old" sibling and the "remdex-update" folder in the
// temporary folder with its contents. A missing file or folder is not a failure; other
// failures are reported but start-up ignores them.
std::expected<void, std::string> clean_update_leftovers(AppState& state);
std::expected<void, std::string> clean_update_leftovers(AppState& state, const std::filesystem::path& executable);

}  // namespace remdex
