#pragma once
// app_info: the running version, how this copy was installed, the maker's server base URL,
// this installation's identifier and its platform name.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_app_info(AppState& state, const Args& args);

}  // namespace remdex
