#pragma once
// Messages to the desktop over the session bus: notifications and the launcher's count.
// Main thread only; failures are logged and otherwise swallowed.

#include <cstdint>
#include <filesystem>
#include <string>

namespace remdex::gtk {

// org.freedesktop.Notifications.Notify under the app name "Remdex".
void send_notification(const std::string& app_id, const std::filesystem::path& icon, const std::string& title,
                       const std::string& body);

// com.canonical.Unity.LauncherEntry "Update": the count on the dock's button, hidden at 0.
void send_launcher_count(const std::string& app_id, std::int64_t count);

}  // namespace remdex::gtk
