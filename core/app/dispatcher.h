#pragma once
// One call from a page: look up, decode, run on the right thread, answer.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/lib/commands.h"
#include "core/lib/worker_pool.h"

namespace remdex {

using Reply = std::function<void(const CommandResult&)>;

// Call on the shell's main thread. Main commands run here and reply before returning;
// worker commands reply from a worker thread (the shell forwards to its own thread if it must).
// An unknown name is answered with the shell's own error and nothing runs.
void dispatch(AppState& state, WorkerPool& workers, const std::string& name, const nlohmann::json& args, Reply reply);

}  // namespace remdex
