#pragma once
// The launcher's count, sent to the desktop over the session bus (notifications: notifier.h).
// Main thread only; failures are logged and otherwise swallowed.

#include <cstdint>
#include <filesystem>
#include <string>

namespace remdex::gtk {

// com.canonical.Unity.LauncherEntry "Update": the count on the dock's button, hidden at 0.
void send_launcher_count(const std::string& app_id, std::int64_t count);

}  // namespace remdex::gtk
