#pragma once
// set_setting: stores one setting, then applies what it changes elsewhere (the language of
// the native texts and of the tray). It sits above the features because it reaches several.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_set_setting(AppState& state, const Args& args);

}  // namespace remdex
