#pragma once
// The notification identity: the icon file beside the database and the desktop entry.

#include <expected>
#include <string>

#include "core/lib/app_state.h"

namespace remdex {

std::expected<void, std::string> register_notification_identity(AppState& state);

}  // namespace remdex
