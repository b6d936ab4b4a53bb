#pragma once
// The start-up hook: database, first-run settings, language, notification identity,
// tray, window, update leftovers, background threads, in that order.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "core/lib/app_state.h"
#include "core/app/background.h"

namespace remdex {

struct StartupOptions {
    std::vector<std::string> arguments;  // the process's command line, without the program name
    bool start_threads = true;
};

// Runs the hook; on success the background threads run until the returned object is destroyed.
std::expected<std::unique_ptr<BackgroundThreads>, std::string> run_startup(AppState& state,
                                                                          const StartupOptions& options);

// What a failed start says before the process ends.
std::string startup_failure_message(const std::string& error);

}  // namespace remdex
