#pragma once
// Removes what an earlier update left beside the executable or in the temporary folder.

#include <expected>
#include <string>

#include "core/lib/app_state.h"

namespace remdex {

std::expected<void, std::string> clean_update_leftovers(AppState& state);

}  // namespace remdex
