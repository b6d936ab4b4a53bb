#pragma once
// A platform without a screen: every call is recorded, the folder and file choosers and the
// default handler answer what the test scripted. Used by the C++ tests and by the devbridge.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "core/platform/platform.h"

namespace remdex {

class HeadlessPlatform final : public Platform {
public:
    struct Notification {
        std::string title;
        std::string body;
        NotificationActions actions;
    };
    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
    };

    // All folders live under root: root itself is the app-data folder unless told otherwise.
    explicit HeadlessPlatform(std::filesystem::path root, std::filesystem::path app_data = {});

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
    // Recorded in opened() as "notification-settings"; the scripted default-handler failure applies.
    std::expected<void, std::string> open_notification_settings() override;
    std::expected<bool, std::string> autostart_is_enabled() override;
    std::expected<void, std::string> autostart_enable() override;
    std::expected<void, std::string> autostart_disable() override;
    std::filesystem::path app_data_folder() override;
    std::optional<std::filesystem::path> downloads_folder() override;
    std::optional<std::filesystem::path> documents_folder() override;
    std::filesystem::path home_folder() override;
    std::filesystem::path temp_folder() override;
    // A folder inside the data folder: nothing is written beside it.
    std::filesystem::path desktop_entries_folder() override;
    std::string device_name() override;
    std::string machine_key() override;
    std::expected<void, std::string> start_detached(const std::string& command_line) override;
    std::expected<void, std::string> install_system_package(const std::filesystem::path& package) override;
    void emit_event(const std::string& name, const nlohmann::ordered_json& payload) override;
    void exit_process(int code) override;

    // Scripting.
    void script_folder_choice(std::optional<std::filesystem::path> answer);
    // The next file chooser answers this (nullopt: cancelled); unscripted, it is cancelled.
    void script_file_choice(std::optional<std::filesystem::path> answer);
    void script_default_handler_failure(std::optional<std::string> failure);
    void set_identity(std::string device_name, std::string machine_key);
    void set_tray_failure(std::optional<std::string> failure);
    // The next system package installations fail with this text (nullopt: they succeed).
    void script_package_failure(std::optional<std::string> failure);
    // Called for every emitted event, after it is recorded (the devbridge streams them).
    void on_event(std::function<void(const Event&)> listener);

    // What was recorded.
    std::vector<Notification> notifications() const;
    std::vector<Event> events() const;
    std::vector<std::string> opened() const;
    std::vector<std::string> started_commands() const;
    std::vector<std::filesystem::path> installed_packages() const;
    std::optional<bool> window_visible() const;
    std::optional<int> exit_code() const;
    bool autostart_enabled() const;
    // Everything above as one JSON object (the devbridge's /test/platform).
    nlohmann::ordered_json recorded() const;

private:
    mutable std::mutex mutex_;
    std::filesystem::path root_;
    std::filesystem::path app_data_;
    std::vector<Notification> notifications_;
    std::vector<Event> events_;
    std::vector<std::string> opened_;
    std::vector<std::string> started_;
    std::vector<std::filesystem::path> packages_;
    std::optional<std::string> package_failure_;
    std::optional<bool> window_visible_;
    int window_shows_ = 0;
    std::optional<int> exit_code_;
    bool autostart_ = false;
    bool tray_created_ = false;
    RgbaImage tray_image_;
    std::string tray_tooltip_;
    std::vector<TrayMenuItem> tray_menu_;
    std::optional<RgbaImage> badge_;
    std::int64_t badge_count_ = 0;
    std::deque<std::optional<std::filesystem::path>> folder_answers_;
    std::deque<std::optional<std::filesystem::path>> file_answers_;
    std::optional<std::string> default_handler_failure_;
    std::optional<std::string> tray_failure_;
    std::string device_name_ = "headless";
    std::string machine_key_ = "headless-machine";
    std::function<void(const Event&)> listener_;
};

}  // namespace remdex
