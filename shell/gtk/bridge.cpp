#include "shell/gtk/bridge.h"

#include <cstdio>
#include <memory>
#include <random>


namespace remdex::gtk {
namespace {

using ordered_json = nlohmann::ordered_json;

std::string random_token() {
    std::random_device device;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
        token += part;
    }
    return token;
}

template <typename Json>
std::string json_text(const Json& value) {
    // Non-ASCII escaped: the text can go straight into a script; bad UTF-8 cannot throw.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string text_member(const nlohmann::json& message, const char* name) {
    auto found = message.find(name);
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string error_envelope(const std::string& text) { return "{\"error\":" + json_text(ordered_json(text)) + "}"; }

}  // namespace

// A reply of the page kept until the resident's answer comes.
class PendingReply {
public:
    PendingReply(const RemdexWebApi& web, RemdexWebReply* reply) : web_(web), reply_(reply) {}
    ~PendingReply() { web_.reply_free(reply_); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer_text(const std::string& envelope) { web_.reply_return(reply_, envelope.c_str()); }

private:
    const RemdexWebApi& web_;
    RemdexWebReply* reply_;
};

namespace {

constexpr const char* script_template = R"JS((function () {
  'use strict';
  if (window.__REMDEX__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.remdex;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var token = '@TOKEN@';
  var listeners = new Map();
  function send(message) {
    message.token = token;
    return post(JSON.stringify(message)).then(function (text) {
      var answer = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(answer, 'error')) throw new Error(answer.error);
      return answer.ok;
    });
  }
  function nothing() { return undefined; }
  // The last event of each name that came before anyone listened (a notification's "open"
  // that started the page): handed to the first listener.
  var unheard = new Map();
  function listen(event, callback) {
    var name = String(event);
    var set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    var entry = function (payload) { callback(payload); };
    set.add(entry);
    if (unheard.has(name)) {
      var early = unheard.get(name);
      unheard.delete(name);
      setTimeout(function () { if (set.has(entry)) entry(early); }, 0);
    }
    return function unlisten() { set.delete(entry); };
  }
  function deliver(event, payload) {
    var set = listeners.get(event);
    if (!set || set.size === 0) { unheard.set(event, payload); return; }
    Array.from(set).forEach(function (entry) {
      try { entry(payload); } catch (e) { console.error(e); }
    });
  }
  var bridge = Object.freeze({
    invoke: function (cmd, args) {
      return send({ kind: 'invoke', cmd: String(cmd), args: args === undefined || args === null ? {} : args });
    },
    listen: listen,
    openUrl: function (url) { return send({ kind: 'openUrl', url: String(url) }).then(nothing); },
    autostart: Object.freeze({
      isEnabled: function () { return send({ kind: 'autostart', action: 'isEnabled' }); },
      enable: function () { return send({ kind: 'autostart', action: 'enable' }).then(nothing); },
      disable: function () { return send({ kind: 'autostart', action: 'disable' }).then(nothing); }
    }),
    startWindowDrag: function () { return send({ kind: 'startWindowDrag' }).then(nothing); }
  });
  Object.defineProperty(window, '__REMDEX__', { value: bridge });
  Object.defineProperty(window, '__remdexDeliver', { value: deliver });
})();
)JS";

}  // namespace

std::string bridge_script(const std::string& token) {
    std::string script = script_template;
    script.replace(script.find("@TOKEN@"), 7, token);
    return script;
}

std::string event_script(const std::string& name, const ordered_json& payload) {
    return "window.__remdexDeliver && window.__remdexDeliver(" + json_text(ordered_json(name)) + ", " +
           json_text(payload) + ");";
}

Bridge::Bridge(Forward forward) : forward_(std::move(forward)), token_(random_token()) {}

Bridge::~Bridge() = default;

void Bridge::answer(std::uint64_t id, const std::string& envelope) {
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    found->second->answer_text(envelope);
    pending_.erase(found);
}

void Bridge::expect_page() {
    if (!view_) page_coming_ = true;
}

void Bridge::attach(const RemdexWebApi& web, GtkWidget* view) {
    // What waited for this view stays held until its page has loaded.
    bool coming = page_coming_;
    auto held = std::move(held_);
    detach();
    if (coming) held_ = std::move(held);
    web_ = &web;
    view_ = view;
}

void Bridge::detach() {
    view_ = nullptr;
    page_loaded_ = false;
    page_coming_ = false;
    held_.clear();
}

void Bridge::page_state(bool loaded) {
    page_loaded_ = loaded;
    if (!loaded || !view_) return;
    auto held = std::move(held_);
    held_.clear();
    for (const auto& [name, payload] : held) deliver_event(name, payload);
}

void Bridge::deliver_event(const std::string& name, const ordered_json& payload) {
    // No page: nothing to tell (a new page reads the snapshot). A page still to come or still
    // loading gets the events once it stands, such as the "open" of the notification that
    // asked for it.
    if (!view_ && !page_coming_) return;
    if (!view_ || !page_loaded_) {
        if (held_.size() >= max_held_events) held_.erase(held_.begin());
        held_.emplace_back(name, payload);
        return;
    }
    if (!is_app_uri(web_->view_uri(view_))) return;
    web_->run_script(view_, event_script(name, payload).c_str());
}

void Bridge::receive(const char* text, RemdexWebReply* reply) {
    auto pending = std::make_unique<PendingReply>(*web_, reply);
    // Only our own page, and only the frame that holds the token, reaches the resident.
    nlohmann::json message;
    if (text) message = nlohmann::json::parse(text, nullptr, false);
    if (!view_ || !is_app_uri(web_->view_uri(view_)) || !message.is_object() || !message.contains("token") ||
        message["token"] != token_) {
        pending->answer_text(error_envelope("Message refusé : origine non autorisée"));
        return;
    }
    if (text_member(message, "kind") == "startWindowDrag") {
        // Answered at once: the window manager moves the window from here on.
        if (window_drag_) window_drag_();
        pending->answer_text("{\"ok\":null}");
        return;
    }
    std::uint64_t id = next_id_++;
    pending_.emplace(id, std::move(pending));
    forward_(id, text);
}

}  // namespace remdex::gtk
