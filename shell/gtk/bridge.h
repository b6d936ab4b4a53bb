#pragma once
// window.__REMDEX__ inside the page: commands to the core, events from it, and the
// shell's own facilities (opening a URL, start at login, moving the window). Main thread only.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "core/lib/app_state.h"
#include "core/lib/worker_pool.h"

namespace remdex::gtk {

// The script that defines window.__REMDEX__; the token ties messages to the page that
// received the script (frames of other origins cannot read it).
std::string bridge_script(const std::string& token);

// The script that hands one event to the page's listeners.
// The payload keeps its members in the order they were written.
std::string event_script(const std::string& name, const nlohmann::ordered_json& payload);

// True for remdex://app/… (the only page allowed to talk to the core).
bool is_app_uri(const char* uri);

class PendingReply;

class Bridge {
public:
    Bridge(AppState& state, WorkerPool& workers);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Installs the script and the message handler on the view's content manager.
    void attach(WebKitWebView* view);
    // The view is going: events from now on are dropped (a new page reads the snapshot).
    void detach();
    void deliver_event(const std::string& name, const nlohmann::ordered_json& payload);

    // What startWindowDrag() asks of the window.
    void set_window_drag(std::function<void()> start) { window_drag_ = std::move(start); }

private:
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    void handle(JSCValue* value, WebKitScriptMessageReply* reply);
    bool answer_snapshot(const nlohmann::json& args, PendingReply& pending);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

    static constexpr std::size_t max_held_events = 16;

    AppState& state_;
    WorkerPool& workers_;
    WebKitWebView* view_ = nullptr;
    gulong message_handler_ = 0;
    gulong load_handler_ = 0;
    bool page_loaded_ = false;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> held_;
    std::string token_;
    std::function<void()> window_drag_;
};

}  // namespace remdex::gtk
