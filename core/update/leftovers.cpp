#include "core/update/leftovers.h"

#include "core/update/install.h"
#include "core/update/update_check.h"

namespace remdex {

std::expected<void, std::string> clean_update_leftovers(AppState& state) {
    auto executable = running_executable();
    return clean_update_leftovers(state, executable ? *executable : std::filesystem::path());
}

std::expected<void, std::string> clean_update_leftovers(AppState& state, const std::filesystem::path& executable) {
    std::string failure;
    std::error_code error;
    if (!executable.empty()) {
        std::filesystem::remove(old_executable_path(executable), error);
        if (error) failure = error.message();
    }
    // remove_all does not follow links: a link planted in its place is removed, not its target.
    std::filesystem::remove_all(state.platform().temp_folder() / update_folder_name, error);
    if (error && failure.empty()) failure = error.message();
    if (!failure.empty()) return std::unexpected(failure);
    return {};
}

}  // namespace remdex
