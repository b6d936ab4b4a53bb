#pragma once
// The update thread's work: ask for an offer, keep it, notify once per version.

#include "core/lib/app_state.h"

namespace remdex {

void update_thread_turn(AppState& state);

}  // namespace remdex
