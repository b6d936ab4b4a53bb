#include "shell/gtk/window_process.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/lib/executable.h"
#include "shell/gtk/start_trace.h"

namespace remdex::gtk {

std::vector<std::string> window_arguments() { return {"--window"}; }

WindowProcess::WindowProcess(WindowSetup setup, WindowHandlers handlers)
    : setup_(std::move(setup)), handlers_(std::move(handlers)) {}

WindowProcess::~WindowProcess() {
    cancel_release();
    if (child_watch_) g_source_remove(child_watch_);
}

bool WindowProcess::start() {
    if (channel_) return true;
    start_trace("starting the window's process");
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::perror("remdex: socketpair");
        return false;
    }
    // The running program's own image, even when an update replaced its file meanwhile: the
    // window speaks the resident's version of the channel.
    std::string shown_name = running_executable().value_or(std::filesystem::path("remdex")).string();
    std::vector<std::string> words = {"/proc/self/exe", shown_name};
    for (auto& argument : window_arguments()) words.push_back(argument);
    std::vector<gchar*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    gint source_fds[] = {ends[1]};
    gint target_fds[] = {window_channel_fd};
    GPid pid = 0;
    GError* error = nullptr;
    bool spawned = g_spawn_async_with_pipes_and_fds(
        nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_FILE_AND_ARGV_ZERO), nullptr,
        nullptr, -1, -1, -1, source_fds, target_fds, 1, &pid, nullptr, nullptr, nullptr, &error);
    ::close(ends[1]);
    if (!spawned) {
        std::fprintf(stderr, "remdex: la fenêtre ne peut pas démarrer (%s)\n", error ? error->message : "?");
        g_clear_error(&error);
        ::close(ends[0]);
        return false;
    }
    pid_ = pid;
    ++generation_;
    child_watch_ = g_child_watch_add(pid, on_child_exit, this);
    channel_ = std::make_unique<Channel>(
        ends[0], [this](Frame frame) { on_frame(std::move(frame)); }, [this] { ended(); });
    channel_->send({{"t", "setup"},
                    {"server_url", setup_.server_url},
                    {"data_dir", setup_.data_dir.string()},
                    {"cache_dir", setup_.cache_dir.string()},
                    {"automation", setup_.automation},
                    {"resumed", started_once_}});
    started_once_ = true;
    if (base_icon_) send_image("icon", base_icon_);
    if (badge_) send_image("badge", badge_);
    return true;
}

void WindowProcess::on_child_exit(GPid pid, gint, gpointer data) {
    auto* me = static_cast<WindowProcess*>(data);
    g_spawn_close_pid(pid);
    if (me->pid_ == pid) {
        me->pid_.reset();
        me->child_watch_ = 0;
    }
}

void WindowProcess::ended() {
    // The window's process ended or broke the channel: what it was asked stays unanswered by it.
    channel_.reset();
    cancel_release();
    auto choices = std::move(choices_);
    choices_.clear();
    for (auto& [id, done] : choices) done(std::nullopt);
}

void WindowProcess::present() {
    cancel_release();
    if (!channel_ && !start()) return;
    channel_->send({{"t", "present"}});
}

void WindowProcess::hide() {
    if (!channel_) return;
    channel_->send({{"t", "hide"}});
    if (release_timer_) return;
    auto delay = std::clamp<std::int64_t>(setup_.release_after.count(), 0, G_MAXUINT);
    release_timer_ = g_timeout_add(static_cast<guint>(delay), +[](gpointer data) -> gboolean {
        auto* me = static_cast<WindowProcess*>(data);
        me->release_timer_ = 0;
        if (!me->channel_) return G_SOURCE_REMOVE;
        if (me->setup_.automation) {
            // The driver's session lives in the window's process: only its view goes.
            me->channel_->send({{"t", "release"}});
        } else {
            // Our end closed, the window's process ends, and WebKit's with it.
            me->ended();
        }
        return G_SOURCE_REMOVE;
    }, this);
}

void WindowProcess::cancel_release() {
    if (release_timer_) g_source_remove(release_timer_);
    release_timer_ = 0;
}

void WindowProcess::send_event(const std::string& name, const nlohmann::ordered_json& payload) {
    // No window: nothing to tell (a new page reads the snapshot).
    if (!channel_) return;
    channel_->send({{"t", "event"}, {"name", name}},
                   payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

void WindowProcess::reply(std::uint64_t generation, std::uint64_t id, const std::string& envelope) {
    if (channel_ && generation == generation_) channel_->send({{"t", "reply"}, {"id", id}}, envelope);
}

void WindowProcess::send_image(const char* kind, const std::optional<RgbaImage>& image) {
    if (!channel_) return;
    if (!image) {
        channel_->send({{"t", kind}});
        return;
    }
    channel_->send({{"t", kind}, {"width", image->width}, {"height", image->height}},
                   std::string_view(reinterpret_cast<const char*>(image->pixels.data()), image->pixels.size()));
}

void WindowProcess::set_base_icon(const RgbaImage& image) {
    base_icon_ = image;
    send_image("icon", base_icon_);
}

void WindowProcess::set_badge(const std::optional<RgbaImage>& badge) {
    badge_ = badge;
    send_image("badge", badge_);
}

void WindowProcess::choose(bool folder, const std::string& title, const std::vector<std::string>& patterns,
                           std::function<void(std::optional<std::filesystem::path>)> done) {
    if (!channel_) {
        done(std::nullopt);
        return;
    }
    std::uint64_t id = next_choice_++;
    choices_.emplace(id, std::move(done));
    channel_->send({{"t", "choose"}, {"id", id}, {"folder", folder}, {"title", title}, {"patterns", patterns}});
}

void WindowProcess::on_frame(Frame frame) {
    const std::string kind = frame.head["t"].get<std::string>();
    if (kind == "page") {
        auto id = frame.head.find("id");
        if (id != frame.head.end() && id->is_number_unsigned() && handlers_.page)
            handlers_.page(id->get<std::uint64_t>(), frame.body);
    } else if (kind == "close") {
        if (handlers_.close_request) handlers_.close_request();
    } else if (kind == "automation-closed") {
        if (setup_.automation && handlers_.automation_closed) handlers_.automation_closed();
    } else if (kind == "open") {
        auto uri = frame.head.find("uri");
        if (uri != frame.head.end() && uri->is_string() && handlers_.open_externally)
            handlers_.open_externally(uri->get<std::string>());
    } else if (kind == "chosen") {
        auto id = frame.head.find("id");
        if (id == frame.head.end() || !id->is_number_unsigned()) return;
        auto found = choices_.find(id->get<std::uint64_t>());
        if (found == choices_.end()) return;
        auto done = std::move(found->second);
        choices_.erase(found);
        auto path = frame.head.find("path");
        if (path != frame.head.end() && path->is_string())
            done(std::filesystem::path(path->get<std::string>()));
        else
            done(std::nullopt);
    }
}

}  // namespace remdex::gtk
