#pragma once
// app_info: the running version and how this copy was installed.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_app_info(AppState& state, const Args& args);

}  // namespace remdex
