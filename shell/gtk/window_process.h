#pragma once
// The resident's view of its window process (`remdex --window`, the same program file): started
// at the first show with one end of a socket pair, told to show and hide, handed the page's
// events, the icon and the badge; ended once the window has stayed hidden for the release delay
// and started again at the next show. Its death (a crash, a kill) is noticed: the next show
// starts a new one. Main thread only.

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/platform.h"
#include "shell/gtk/channel.h"

namespace remdex::gtk {

struct WindowSetup {
    std::string server_url;             // its origin is allowed by the page's policy
    std::filesystem::path data_dir;     // browser storage of the page
    std::filesystem::path cache_dir;
    bool automation = false;            // test-only: WebKitWebDriver drives the window's view
    std::chrono::milliseconds release_after = std::chrono::minutes(10);
};

struct WindowHandlers {
    // A page's message, to answer through WindowProcess::reply with the same id.
    std::function<void(std::uint64_t id, const std::string& text)> page;
    std::function<void()> close_request;
    std::function<void()> automation_closed;
    std::function<void(const std::string& uri)> open_externally;
};

// The arguments the window process is started with, after the program's path.
std::vector<std::string> window_arguments();

class WindowProcess {
public:
    WindowProcess(WindowSetup setup, WindowHandlers handlers);
    ~WindowProcess();
    WindowProcess(const WindowProcess&) = delete;
    WindowProcess& operator=(const WindowProcess&) = delete;

    // Starts the window process without showing it (automation: the driver asks for the view).
    bool start();
    // Shows the window, starting its process when none runs.
    void present();
    // Hides it; its process ends once the window stayed hidden for the release delay.
    void hide();
    bool running() const { return channel_ != nullptr; }
    std::optional<int> pid() const { return pid_; }

    // Which window process runs: each start counts one more, so that an answer to a page of an
    // earlier window (a worker command that outlived it) never reaches a later one.
    std::uint64_t generation() const { return generation_; }

    void send_event(const std::string& name, const nlohmann::ordered_json& payload);
    // Dropped unless the window that asked (generation) still runs.
    void reply(std::uint64_t generation, std::uint64_t id, const std::string& envelope);
    void set_base_icon(const RgbaImage& image);
    void set_badge(const std::optional<RgbaImage>& badge);

    // Asks the window for a chooser; done gets the choice, or nothing when cancelled or when no
    // window runs (or it died meanwhile).
    void choose(bool folder, const std::string& title, const std::vector<std::string>& patterns,
                std::function<void(std::optional<std::filesystem::path>)> done);

private:
    void ended();
    void on_frame(Frame frame);
    void send_image(const char* kind, const std::optional<RgbaImage>& image);
    void cancel_release();
    static void on_child_exit(GPid pid, gint status, gpointer self);

    WindowSetup setup_;
    WindowHandlers handlers_;
    std::unique_ptr<Channel> channel_;
    std::optional<int> pid_;
    guint child_watch_ = 0;
    guint release_timer_ = 0;
    bool started_once_ = false;
    std::uint64_t generation_ = 0;
    std::optional<RgbaImage> base_icon_;
    std::optional<RgbaImage> badge_;
    std::uint64_t next_choice_ = 1;
    std::map<std::uint64_t, std::function<void(std::optional<std::filesystem::path>)>> choices_;
};

}  // namespace remdex::gtk
