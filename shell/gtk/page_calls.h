#pragma once
// The resident's side of the bridge: a message of the page (as the window passed it on, after
// checking its origin and token) answered by the core. The window is trusted no more than the
// page: everything is decoded and checked here as the page's own message would be. Main thread.

#include <functional>
#include <string>

#include "core/lib/app_state.h"
#include "core/lib/worker_pool.h"

namespace remdex::gtk {

// Answers {"ok": …} or {"error": …} through done, on the main thread, possibly after a worker
// ran the command.
void answer_page_message(AppState& state, WorkerPool& workers, const std::string& text,
                         std::function<void(std::string envelope)> done);

}  // namespace remdex::gtk
