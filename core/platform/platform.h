#pragma once
// Everything the core asks of the operating system. The desktop shell implements it
// for real; the headless platform records every call for tests and the devbridge.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace remdex {

// An image in straight RGBA, 4 octets per pixel, rows top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

struct TrayMenuItem {
    std::string id;     // "open", "check", "quit"; empty for a separator
    std::string label;
};

// A button of a notification: the key comes back to the core when the user presses it.
struct NotificationAction {
    std::string key;
    std::string label;
};

// What the user can do from a notification, where the desktop offers actions: buttons, and
// the key of a click on the body (empty: none). Desktops without actions show neither.
struct NotificationActions {
    std::vector<NotificationAction> buttons;
    std::string default_key;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Main window. Callable from any thread: the shell forwards to its main thread.
    virtual void show_main_window() = 0;
    virtual void hide_main_window() = 0;

    // Notification area and taskbar.
    virtual std::expected<void, std::string> create_tray(const RgbaImage& image, const std::string& tooltip,
                                                         const std::vector<TrayMenuItem>& menu) = 0;
    virtual void set_tray_image(const RgbaImage& image, const std::string& tooltip) = 0;
    virtual void set_tray_menu(const std::vector<TrayMenuItem>& menu) = 0;
    virtual void set_badge(const std::optional<RgbaImage>& badge, std::int64_t count) = 0;

    // Desktop notification; failures are the shell's to swallow.
    void show_notification(const std::string& title, const std::string& body) {
        show_notification(title, body, NotificationActions{});
    }
    virtual void show_notification(const std::string& title, const std::string& body,
                                   const NotificationActions& actions) = 0;

    // Opens a file, folder or URL with the system's default handler.
    virtual std::expected<void, std::string> open_with_default_handler(const std::string& path_or_url) = 0;

    // Opens the desktop's panel for notification settings; the error says why none could be opened.
    virtual std::expected<void, std::string> open_notification_settings() = 0;

    // Folder chooser; nullopt when the user cancelled.
    virtual std::optional<std::filesystem::path> choose_folder(const std::string& title) = 0;

    // Chooser of one existing file whose name matches one of `patterns` ("*.json"); nullopt
    // when the user cancelled. A platform without one answers as if the user had cancelled.
    virtual std::optional<std::filesystem::path> choose_file(const std::string& /*title*/,
                                                             const std::vector<std::string>& /*patterns*/) {
        return std::nullopt;
    }

    // Start at login with "--hidden".
    virtual std::expected<bool, std::string> autostart_is_enabled() = 0;
    virtual std::expected<void, std::string> autostart_enable() = 0;
    virtual std::expected<void, std::string> autostart_disable() = 0;

    // Folders of the current user.
    virtual std::filesystem::path app_data_folder() = 0;
    virtual std::optional<std::filesystem::path> downloads_folder() = 0;
    virtual std::optional<std::filesystem::path> documents_folder() = 0;
    virtual std::filesystem::path home_folder() = 0;
    virtual std::filesystem::path temp_folder() = 0;
    // Where this user's desktop entries go (the notification identity writes one there).
    virtual std::filesystem::path desktop_entries_folder() = 0;

    // Identity of this computer (household sync).
    virtual std::string device_name() = 0;
    virtual std::string machine_key() = 0;

    // Starts a command line detached (own session), without waiting for it.
    virtual std::expected<void, std::string> start_detached(const std::string& command_line) = 0;

    // Hands a downloaded system package to the system's package installation, which asks the
    // user for the rights it needs, and waits for the outcome. The error is a text to show.
    virtual std::expected<void, std::string> install_system_package(const std::filesystem::path& package) = 0;

    // Delivers an event to every page; callable from any thread.
    virtual void emit_event(const std::string& name, const nlohmann::ordered_json& payload) = 0;

    // Ends the process with the given code. Threads end wherever they are: no destructor of
    // objects they may be using runs.
    virtual void exit_process(int code) = 0;
};

}  // namespace remdex
