/*
 * Finds the running program through the link Linux keeps under /proc, and tells an installed copy
 * by its neighbouring file.
 */
#include "core/lib/executable.h"

#include <system_error>

namespace remdex {

std::expected<std::filesystem::path, std::string> running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(error.message());
    return path;
}

std::string install_kind(const std::filesystem::path& executable) {
    if (executable.empty()) return "portable";
    std::error_code error;
    // With an error code passed, a failed lookup does not throw and counts as "portable".
    return std::filesystem::is_regular_file(executable.parent_path() / "uninstall", error) ? "installer" : "portable";
}

}  // namespace remdex
