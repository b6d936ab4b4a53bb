#pragma once
// Commands of the document scan.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_ocr_image(AppState& state, const Args& args);

}  // namespace remdex
