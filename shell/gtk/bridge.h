#pragma once
// window.__REMDEX__ inside the page, on the window's side: the page's messages (from our own
// origin, with the page's token) passed on to the resident, which answers them; events from
// the resident handed to the page once it stands; moving the window. Main thread only.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>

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
    // forward hands a page's message to the resident; its answer comes back through answer().
    using Forward = std::function<void(std::uint64_t id, const std::string& text)>;
    explicit Bridge(Forward forward);
    ~Bridge();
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
    // The resident's answer to the message forwarded under id.
    void answer(std::uint64_t id, const std::string& envelope);

private:
    static constexpr std::size_t max_held_events = 16;

    Forward forward_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::unique_ptr<PendingReply>> pending_;
    const RemdexWebApi* web_ = nullptr;
    GtkWidget* view_ = nullptr;
    bool page_loaded_ = false;
    bool page_coming_ = false;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> held_;
    std::string token_;
    std::function<void()> window_drag_;
};

}  // namespace remdex::gtk
