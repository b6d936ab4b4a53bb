#include "shell/gtk/gtk_platform.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <system_error>

#include <gio/gio.h>

#include "core/lib/executable.h"
#include "core/app/shell_events.h"
#include "core/tray/tray.h"
#include "shell/gtk/autostart.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/session_messages.h"

#include <sys/wait.h>

namespace remdex::gtk {
namespace {

// Takes ownership: the error is freed here, but only this copy of the pointer is cleared, so the
// caller must not use its own again. A null error gives an empty text.
std::string take_error(GError* error) {
    std::string text = error ? error->message : "";
    g_clear_error(&error);
    return text;
}

bool has_uri_scheme(const std::string& text) {
    // "scheme:" with at least two characters, so that nothing path-like counts as one.
    auto colon = text.find(':');
    // "C:/x" has its colon at index 1 and stays a path; "mailto:x" has it at 6 and can be a
    // scheme.
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A slash before the colon ends here too, so "notes/a:b" is a path.
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// GLib returns null for a special folder that is not configured. With `ec`, a folder that cannot
// be examined counts as missing instead of throwing.
std::optional<std::filesystem::path> existing_folder(const char* folder) {
    std::error_code ec;
    if (!folder || !std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return std::filesystem::path(folder);
}

// Runs in the child between fork and exec; the new session detaches the command from our terminal
// and process group.
void start_new_session(gpointer) { setsid(); }

}  // namespace

std::string uri_for_default_handler(const std::string& path_or_url) {
    if (has_uri_scheme(path_or_url)) return path_or_url;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path_or_url, ec);
    if (ec) return path_or_url;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (!uri) return path_or_url;
    std::string text = uri;
    g_free(uri);
    return text;
}

GtkPlatform::GtkPlatform(std::string app_id) : app_id_(std::move(app_id)) {}
GtkPlatform::~GtkPlatform() = default;

void GtkPlatform::attach(AppState& state, WindowProcess& window) {
    state_ = &state;
    window_ = &window;
    notifier_ = std::make_unique<Notifier>(app_id_, [this](const std::string& key) {
        if (state_) handle_notification_action(*state_, key);
    });
    wake_ = std::make_unique<WakeWatch>([this] {
        if (state_) handle_wake(*state_);
    });
}

// The queued work holds `this`, so the platform has to outlive the main loop's last turn.
void GtkPlatform::show_main_window() {
    run_or_post([this] {
        if (window_) window_->present();
    });
}

void GtkPlatform::hide_main_window() {
    run_or_post([this] {
        if (window_) window_->hide();
    });
}

std::expected<void, std::string> GtkPlatform::create_tray(const RgbaImage& image, const std::string& tooltip,
                                                          const std::vector<TrayMenuItem>& menu) {
    std::expected<void, std::string> result;
    // Capturing everything by reference is sound because this call returns only after the lambda
    // has finished.
    run_on_main_and_wait([&] {
        StatusNotifier::Handlers handlers;
        handlers.activate = [this] {
            if (state_) handle_tray_activate(*state_);
        };
        handlers.menu = [this](const std::string& id) {
            if (state_) handle_tray_menu(*state_, id);
        };
        auto created = StatusNotifier::create(std::move(handlers), image, tooltip, menu);
        // On failure `tray_` keeps its value and the window its icon; while `tray_` is null, later
        // image and menu updates do nothing.
        if (!created) {
            result = std::unexpected(created.error());
            return;
        }
        tray_ = std::move(*created);
        if (window_) window_->set_base_icon(image);
    });
    return result;
}

void GtkPlatform::set_tray_image(const RgbaImage& image, const std::string& tooltip) {
    // Copies, because the caller may have returned and dropped its image before the main loop gets
    // here.
    run_or_post([this, image, tooltip] {
        if (tray_) tray_->set_image(image, tooltip);
    });
}

void GtkPlatform::set_tray_menu(const std::vector<TrayMenuItem>& menu) {
    run_or_post([this, menu] {
        if (tray_) tray_->set_menu(menu);
    });
}

void GtkPlatform::set_badge(const std::optional<RgbaImage>& badge, std::int64_t count) {
    run_or_post([this, badge, count] {
        // Without a badge the launcher gets 0 whatever the count: no image with a count of 5 still
        // clears it.
        send_launcher_count(app_id_, badge ? count : 0);
        if (window_) window_->set_badge(badge);
    });
}

void GtkPlatform::show_notification(const std::string& title, const std::string& body,
                                    const NotificationActions& actions) {
    auto icon = app_data_folder() / "remdex-notification.png";
    run_or_post([this, icon, title, body, actions] {
        if (notifier_) notifier_->send(icon, title, body, actions);
    });
}

std::expected<void, std::string> GtkPlatform::open_with_default_handler(const std::string& path_or_url) {
    std::expected<void, std::string> result;
    std::string uri = uri_for_default_handler(path_or_url);
    run_on_main_and_wait([&] {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) result = std::unexpected(take_error(error));
    });
    return result;
}

std::optional<std::filesystem::path> GtkPlatform::choose(bool folder, const std::string& title,
                                                        const std::vector<std::string>& patterns) {
    // The window shows the chooser; a worker waits here for the user. On the main thread the
    // answer could never come in: that caller gets a cancel.
    if (on_main_thread()) return std::nullopt;
    auto answer = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
    auto chosen = answer->get_future();
    post_to_main([this, folder, title, patterns, answer] {
        if (!window_) {
            answer->set_value(std::nullopt);
            return;
        }
        window_->choose(folder, title, patterns,
                        [answer](std::optional<std::filesystem::path> path) { answer->set_value(std::move(path)); });
    });
    return chosen.get();
}

std::optional<std::filesystem::path> GtkPlatform::choose_folder(const std::string& title) {
    return choose(true, title, {});
}

std::optional<std::filesystem::path> GtkPlatform::choose_file(const std::string& title,
                                                             const std::vector<std::string>& patterns) {
    return choose(false, title, patterns);
}

std::expected<void, std::string> GtkPlatform::open_notification_settings() {
    // GNOME's panel, then KDE's (Plasma 6, then 5): whichever the desktop has.
    struct Panel {
        const char* program;
        const char* page;
    };
    static constexpr Panel panels[] = {
        {"gnome-control-center", "notifications"},
        {"systemsettings", "kcm_notifications"},
        {"systemsettings5", "kcm_notifications"},
    };
    for (const auto& panel : panels) {
        gchar* program = g_find_program_in_path(panel.program);
        // Only a missing program leads to the next panel; one that is found but fails to start
        // ends the search with its error.
        if (!program) continue;
        gchar* argv[] = {program, const_cast<gchar*>(panel.page), nullptr};
        GError* error = nullptr;
        bool started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, start_new_session, nullptr, nullptr, &error);
        // `argv` points into this string, so it is freed only after the spawn.
        g_free(program);
        if (!started) return std::unexpected(take_error(error));
        return {};
    }
    return std::unexpected(std::string("Aucun panneau de réglages des notifications (GNOME ou KDE) n’est installé."));
}

std::filesystem::path GtkPlatform::autostart_path() const { return autostart_file(g_get_user_config_dir(), app_id_); }

std::expected<bool, std::string> GtkPlatform::autostart_is_enabled() { return autostart_query(autostart_path()); }

std::expected<void, std::string> GtkPlatform::autostart_enable() {
    // The entry names the program that is running now, or plain "remdex" when its path is unknown.
    return autostart_write(autostart_path(), running_executable().value_or(std::filesystem::path("remdex")));
}

std::expected<void, std::string> GtkPlatform::autostart_disable() { return autostart_remove(autostart_path()); }

// Only builds the path: nothing here creates the folder or checks that it exists.
std::filesystem::path GtkPlatform::app_data_folder() { return std::filesystem::path(g_get_user_data_dir()) / app_id_; }

std::optional<std::filesystem::path> GtkPlatform::downloads_folder() {
    return existing_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
}

std::optional<std::filesystem::path> GtkPlatform::documents_folder() {
    return existing_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS));
}

std::filesystem::path GtkPlatform::home_folder() { return g_get_home_dir(); }

std::filesystem::path GtkPlatform::temp_folder() { return g_get_tmp_dir(); }

std::filesystem::path GtkPlatform::desktop_entries_folder() {
    return std::filesystem::path(g_get_user_data_dir()) / "applications";
}

std::string GtkPlatform::device_name() {
    char name[256] = {};
    // A truncated host name may come without a terminator; the last byte, kept out of the call,
    // stays zero and ends the string.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "linux";
    return name;
}

std::string GtkPlatform::machine_key() {
    std::ifstream in("/etc/machine-id");
    std::string key;
    if (in && std::getline(in, key)) {
        while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
        if (!key.empty()) return key;
    }
    // No readable id, or a blank first line: the key then follows the host name and changes with
    // it.
    return device_name();
}

std::expected<void, std::string> GtkPlatform::start_detached(const std::string& command_line) {
    // GLib forks twice without the reaping flag: the command runs in its own session,
    // adopted by init, and nobody waits for it.
    gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"), const_cast<gchar*>(command_line.c_str()),
                     nullptr};
    GError* error = nullptr;
    // Success means that the shell started; what the command does afterwards is not reported.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, start_new_session, nullptr, nullptr, &error))
        return std::unexpected(take_error(error));
    return {};
}

void GtkPlatform::emit_event(const std::string& name, const nlohmann::ordered_json& payload) {
    run_or_post([this, name, payload] {
        if (window_) window_->send_event(name, payload);
    });
}

std::vector<std::string> package_install_command(const std::filesystem::path& package) {
    // A list of arguments, with no shell, keeps a path with spaces whole. The path is absolute
    // because apt-get takes an argument with a slash for a file, and pkexec changes the working
    // directory.
    return {"/usr/bin/pkexec", "--disable-internal-agent", "/usr/bin/apt-get", "install", "--yes", "--no-remove",
            std::filesystem::absolute(package).string()};
}

// Blocks the calling thread until the command ends, the password request included; on the main
// thread that would freeze the window.
std::expected<void, std::string> run_package_installation(const std::vector<std::string>& argv) {
    std::vector<gchar*> args;
    // The pointers borrow the strings of `argv`, which stay alive through the synchronous call.
    for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
    args.push_back(nullptr);
    gchar* errors = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // Nothing to read on standard input: no prompt can wait for an answer nobody sees.
    if (!g_spawn_sync(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, &errors, &status, &error)) {
        g_free(errors);
        return std::unexpected("Impossible de lancer l'installation : " + take_error(error));
    }
    std::string text = errors ? errors : "";
    g_free(errors);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    // pkexec: 126 when the user dismissed the request, 127 when it could not ask or was refused.
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127))
        return std::unexpected(std::string("Installation non autorisée : Remdex reste dans sa version actuelle"));
    // The last line the installer wrote says why.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // "Reading\nE: locked\n" is trimmed first, then cut after the remaining line break, leaving
    // "E: locked".
    auto cut = text.find_last_of('\n');
    std::string line = cut == std::string::npos ? text : text.substr(cut + 1);
    // With nothing on standard error, exit status 100 reads "code 100", and an end by signal
    // "interrompue".
    if (line.empty()) line = WIFEXITED(status) ? "code " + std::to_string(WEXITSTATUS(status)) : "interrompue";
    return std::unexpected("Impossible d'installer la mise à jour : " + line);
}

std::expected<void, std::string> GtkPlatform::install_system_package(const std::filesystem::path& package) {
    return run_package_installation(package_install_command(package));
}

[[noreturn]] void end_process(int code) {
    // `_exit` writes out no stdio buffer, so the open C streams are flushed first.
    std::fflush(nullptr);
    ::_exit(code);
}

void GtkPlatform::exit_process(int code) {
    // From another thread this returns before the process ends. Work posted earlier runs first, as
    // the queue keeps its order.
    run_or_post([this, code] {
        // What was handed to the session bus (a last notification, the badge) goes out first.
        if (notifier_) notifier_->flush();
        end_process(code);
    });
}

}  // namespace remdex::gtk
