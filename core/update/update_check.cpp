#include "core/update/update_check.h"

namespace remdex {

// Asking the server for offers lands with the update work.
void update_thread_turn(AppState&) {}

}  // namespace remdex
