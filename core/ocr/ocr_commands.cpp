#include "core/ocr/ocr_commands.h"

#include "core/lib/not_built.h"

namespace remdex {

CommandResult command_ocr_image(AppState&, const Args&) { return not_built_yet(); }

}  // namespace remdex
