#pragma once
// The platform of the Linux desktop, in the resident program: the window in a process of its
// own (window_process.h), StatusNotifierItem tray, freedesktop notifications, XDG folders and
// autostart, GIO default handlers. Every method may be called from any thread; the window's
// and D-Bus work runs on the main thread.

#include <memory>

#include "core/lib/app_state.h"
#include "core/platform/platform.h"
#include "shell/gtk/window_process.h"
#include "shell/gtk/notifier.h"
#include "shell/gtk/status_notifier.h"

namespace remdex::gtk {

class GtkPlatform final : public Platform {
public:
    explicit GtkPlatform(std::string app_id);
    ~GtkPlatform() override;

    // Main thread, before the start-up hook; the window's process is started at its first show.
    void attach(AppState& state, WindowProcess& window);

    void show_main_window() override;
    void hide_main_window() override;
    std::expected<void, std::string> create_tray(const RgbaImage& image, const std::string& tooltip,
                                                 const std::vector<TrayMenuItem>& menu) override;
    void set_tray_image(const RgbaImage& image, const std::string& tooltip) override;
    void set_tray_menu(const std::vector<TrayMenuItem>& menu) override;
    void set_badge(const std::optional<RgbaImage>& badge, std::int64_t count) override;
    using Platform::show_notification;
    void show_notification(const std::string& title, const std::string& body,
                           const NotificationActions& actions) override;
    std::expected<void, std::string> open_with_default_handler(const std::string& path_or_url) override;
    std::optional<std::filesystem::path> choose_folder(const std::string& title) override;
    std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                     const std::vector<std::string>& patterns) override;
    std::expected<void, std::string> open_notification_settings() override;
    std::expected<bool, std::string> autostart_is_enabled() override;
    std::expected<void, std::string> autostart_enable() override;
    std::expected<void, std::string> autostart_disable() override;
    std::filesystem::path app_data_folder() override;
    std::optional<std::filesystem::path> downloads_folder() override;
    std::optional<std::filesystem::path> documents_folder() override;
    std::filesystem::path home_folder() override;
    std::filesystem::path temp_folder() override;
    std::filesystem::path desktop_entries_folder() override;
    std::string device_name() override;
    std::string machine_key() override;
    std::expected<void, std::string> start_detached(const std::string& command_line) override;
    // pkexec asks the user for the rights (polkit), then apt installs the package.
    std::expected<void, std::string> install_system_package(const std::filesystem::path& package) override;
    void emit_event(const std::string& name, const nlohmann::ordered_json& payload) override;
    void exit_process(int code) override;

private:
    std::filesystem::path autostart_path() const;
    std::optional<std::filesystem::path> choose(bool folder, const std::string& title,
                                                const std::vector<std::string>& patterns);

    const std::string app_id_;
    // Set once on the main thread before other threads exist; used on the main thread.
    AppState* state_ = nullptr;
    WindowProcess* window_ = nullptr;
    std::unique_ptr<StatusNotifier> tray_;
    std::unique_ptr<Notifier> notifier_;
    std::unique_ptr<WakeWatch> wake_;
};

// A path or a URI as the default handler takes it: paths become file:// URIs.
std::string uri_for_default_handler(const std::string& path_or_url);

// The command that installs a downloaded package: apt through pkexec, which asks for the
// administrator's rights through polkit (never its own text prompt), removing nothing.
std::vector<std::string> package_install_command(const std::filesystem::path& package);

// Runs an installation command and waits; its failure as the text the interface shows.
std::expected<void, std::string> run_package_installation(const std::vector<std::string>& argv);

// Flushes standard output and error, then ends the process at once: no static destructor or
// exit handler runs while other threads may still be using what they would destroy.
[[noreturn]] void end_process(int code);

}  // namespace remdex::gtk
