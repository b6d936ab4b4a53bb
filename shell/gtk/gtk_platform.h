#pragma once
// The platform of the Linux desktop: GTK window, StatusNotifierItem tray, freedesktop
// notifications, XDG folders and autostart, GIO default handlers.
// Every method may be called from any thread; GTK and D-Bus work runs on the main thread.

#include <memory>

#include "core/lib/app_state.h"
#include "core/platform/platform.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/status_notifier.h"

namespace remdex::gtk {

class GtkPlatform final : public Platform {
public:
    explicit GtkPlatform(std::string app_id);
    ~GtkPlatform() override;

    // Main thread, once the window and the bridge exist (before the start-up hook).
    void attach(AppState& state, MainWindow& window, Bridge& bridge);

    void show_main_window() override;
    void hide_main_window() override;
    std::expected<void, std::string> create_tray(const RgbaImage& image, const std::string& tooltip,
                                                 const std::vector<TrayMenuItem>& menu) override;
    void set_tray_image(const RgbaImage& image, const std::string& tooltip) override;
    void set_tray_menu(const std::vector<TrayMenuItem>& menu) override;
    void set_badge(const std::optional<RgbaImage>& badge, std::int64_t count) override;
    void show_notification(const std::string& title, const std::string& body) override;
    std::expected<void, std::string> open_with_default_handler(const std::string& path_or_url) override;
    std::optional<std::filesystem::path> choose_folder(const std::string& title) override;
    std::expected<bool, std::string> autostart_is_enabled() override;
    std::expected<void, std::string> autostart_enable() override;
    std::expected<void, std::string> autostart_disable() override;
    std::filesystem::path app_data_folder() override;
    std::optional<std::filesystem::path> downloads_folder() override;
    std::optional<std::filesystem::path> documents_folder() override;
    std::filesystem::path home_folder() override;
    std::filesystem::path temp_folder() override;
    std::string device_name() override;
    std::string machine_key() override;
    std::expected<void, std::string> start_detached(const std::string& command_line) override;
    void emit_event(const std::string& name, const nlohmann::ordered_json& payload) override;
    void exit_process(int code) override;

private:
    std::filesystem::path autostart_path() const;

    const std::string app_id_;
    // Set once on the main thread before other threads exist; used on the main thread.
    AppState* state_ = nullptr;
    MainWindow* window_ = nullptr;
    Bridge* bridge_ = nullptr;
    std::unique_ptr<StatusNotifier> tray_;
};

// A path or a URI as the default handler takes it: paths become file:// URIs.
std::string uri_for_default_handler(const std::string& path_or_url);

}  // namespace remdex::gtk
