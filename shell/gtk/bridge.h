#pragma once
// window.__REMDEX__ inside the page: commands to the core, events from it, and the
// shell's own facilities (opening a URL, start at login, moving the window). Main thread only.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <gtk/gtk.h>

#include "core/lib/app_state.h"
#include "core/lib/worker_pool.h"
#include "shell/gtk/app_uri.h"
#include "shell/gtk/web_module.h"

namespace remdex::gtk {

// The script that defines window.__REMDEX__; the token ties messages to the page that
// received the script (frames of other origins cannot read it).
std::string bridge_script(const std::string& token);

// The script that hands one event to the page's listeners.
// The payload keeps its members in the order they were written.
std::string event_script(const std::string& name, const nlohmann::ordered_json& payload);

class PendingReply;

class Bridge {
public:
    Bridge(AppState& state, WorkerPool& workers);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The page's script (window.__REMDEX__), to inject in every new view.
    std::string script() const { return bridge_script(token_); }
    // A view is being made: events from now on wait for its page (as while it loads).
    void expect_page();
    // The view that the messages and events go through from now on.
    void attach(const RemdexWebApi& web, GtkWidget* view);
    // The view is going (or will not come): events from now on are dropped (a new page reads
    // the snapshot).
    void detach();
    void deliver_event(const std::string& name, const nlohmann::ordered_json& payload);

    // What startWindowDrag() asks of the window.
    void set_window_drag(std::function<void()> start) { window_drag_ = std::move(start); }

    // A message of the page (text null when it sent no string); the reply is ours to free.
    void receive(const char* text, RemdexWebReply* reply);
    // The page started (false) or finished (true) loading.
    void page_state(bool loaded);

private:
    bool answer_snapshot(const nlohmann::json& args, PendingReply& pending);

    static constexpr std::size_t max_held_events = 16;

    AppState& state_;
    WorkerPool& workers_;
    const RemdexWebApi* web_ = nullptr;
    GtkWidget* view_ = nullptr;
    bool page_loaded_ = false;
    bool page_coming_ = false;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> held_;
    std::string token_;
    std::function<void()> window_drag_;
};

}  // namespace remdex::gtk
