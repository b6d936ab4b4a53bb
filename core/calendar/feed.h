#pragma once
// Publication of the calendar as an online feed.

#include <expected>
#include <string>

#include "core/lib/app_state.h"

namespace remdex {

// Sends the calendar to the feed server when enabled and changed (or when forced).
std::expected<void, std::string> upload_feed(AppState& state, bool force);

}  // namespace remdex
