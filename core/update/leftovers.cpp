#include "core/update/leftovers.h"

namespace remdex {

// Update installation lands with the update work; until then nothing can be left behind.
std::expected<void, std::string> clean_update_leftovers(AppState&) { return {}; }

}  // namespace remdex
