#pragma once
// app_info: the running version and how this copy was installed.

#include <filesystem>
#include <string>

#include "core/lib/commands.h"

namespace remdex {

// "installer" when a file named "uninstall" lies beside the executable, else "portable".
std::string install_kind(const std::filesystem::path& executable);
std::filesystem::path running_executable();

CommandResult command_app_info(AppState& state, const Args& args);

}  // namespace remdex
