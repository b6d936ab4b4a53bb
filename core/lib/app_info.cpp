#include "core/lib/app_info.h"

#include <system_error>

namespace remdex {

std::string install_kind(const std::filesystem::path& executable) {
    // Without a known executable there is no folder to look in: the working folder proves nothing.
    if (executable.empty()) return "portable";
    std::error_code error;
    return std::filesystem::is_regular_file(executable.parent_path() / "uninstall", error) ? "installer" : "portable";
}

std::filesystem::path running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

CommandResult command_app_info(AppState& state, const Args&) {
    ordered_json info;
    info["version"] = state.config().version;
    info["installKind"] = install_kind(running_executable());
    return info;
}

}  // namespace remdex
