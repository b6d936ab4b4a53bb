#pragma once
// The running program's own file, and how this copy was installed.

#include <expected>
#include <filesystem>
#include <string>

namespace remdex {

// The absolute path of the running executable; the system's text when it cannot be read.
std::expected<std::filesystem::path, std::string> running_executable();

// "installer" when a file named "uninstall" lies beside the executable, else "portable".
// An unknown (empty) path is "portable": the working folder proves nothing.
std::string install_kind(const std::filesystem::path& executable);

}  // namespace remdex
