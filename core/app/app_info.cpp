#include "core/app/app_info.h"

#include "core/household/membership.h"
#include "core/lib/executable.h"
#include "core/net/http_client.h"

#include <system_error>

namespace remdex {

CommandResult command_app_info(AppState& state, const Args&) {
    ordered_json info;
    info["version"] = state.config().version;
    info["installKind"] = install_kind(running_executable().value_or(std::filesystem::path()));
    // Where the page posts feedback and links to the maker's site, and who sends it.
    info["serverUrl"] = server_base_url(state.config());
    info["deviceId"] = this_device_id(state);
    info["platform"] = state.config().platform_name;
    return info;
}

}  // namespace remdex
