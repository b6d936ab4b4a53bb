#include "core/app/app_info.h"

#include "core/lib/executable.h"

#include <system_error>

namespace remdex {

CommandResult command_app_info(AppState& state, const Args&) {
    ordered_json info;
    info["version"] = state.config().version;
    info["installKind"] = install_kind(running_executable().value_or(std::filesystem::path()));
    return info;
}

}  // namespace remdex
