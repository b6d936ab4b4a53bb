/*
 * Sends desktop notifications in two asynchronous steps and passes clicks on them back to the
 * program. send asks the server for its capabilities, on_capabilities hands the answer to notify,
 * and on_notified stores the actions under the id the server gave. A heap-allocated Call travels
 * through these steps, owned by whichever callback is running. Signals reach on_signal and use the
 * same map of shown notifications, so replies and clicks are handled only while the main loop
 * runs. WakeWatch stands apart and listens on the system bus for the end of a sleep.
 */
#include "shell/gtk/notifier.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

namespace remdex::gtk {
namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
// The key the server sends back for a click on the body.
constexpr const char* body_key = "default";

std::string icon_uri(const std::filesystem::path& icon) {
    std::error_code ec;
    if (icon.empty() || !std::filesystem::exists(icon, ec)) return "";
    gchar* uri = g_filename_to_uri(icon.c_str(), nullptr, nullptr);
    if (!uri) return "";
    std::string text = uri;
    g_free(uri);
    return text;
}

}  // namespace

// Held by shared_ptr so that pending calls can watch it through a weak_ptr. The signal
// subscriptions hold a plain pointer to it instead, which is why the destructor has to end them.
struct Notifier::Impl {
    std::string app_id;
    std::function<void(const std::string&)> on_action;
    GDBusConnection* bus = nullptr;
    guint invoked_subscription = 0;
    guint closed_subscription = 0;
    // The notifications on screen that carry actions, by the server's id.
    std::map<guint32, NotificationActions> shown;

    ~Impl() {
        if (!bus) return;
        if (invoked_subscription) g_dbus_connection_signal_unsubscribe(bus, invoked_subscription);
        if (closed_subscription) g_dbus_connection_signal_unsubscribe(bus, closed_subscription);
        g_object_unref(bus);
    }

    // Handles a click at most once per stored notification, since the entry is erased before the
    // callback runs. With default_key "open" and a button "later", the key "default" becomes
    // "open", "later" passes unchanged, and "other" is dropped.
    void invoked(guint32 id, const std::string& key) {
        auto found = shown.find(id);
        if (found == shown.end()) return;
        // A copy, because erasing the entry destroys the original while the keys are still needed
        // below.
        NotificationActions actions = found->second;
        shown.erase(found);
        // Only the keys sent with this notification are honoured.
        std::string chosen = key == body_key ? actions.default_key : key;
        // With no default key, a click on the body makes both sides empty and this comparison
        // true; the check for an empty key below stops it.
        bool sent = chosen == actions.default_key ||
                    std::ranges::any_of(actions.buttons, [&](const NotificationAction& a) { return a.key == chosen; });
        if (!chosen.empty() && sent && on_action) on_action(chosen);
    }
};

namespace {

// What an asynchronous call needs once it answers; the notifier may be gone by then.
struct Call {
    // Weak, so that a call waiting for its answer does not keep the notifier and its subscriptions
    // alive.
    std::weak_ptr<Notifier::Impl> impl;
    std::string icon_uri;
    std::string title;
    std::string body;
    NotificationActions actions;
};

// Takes ownership of the error and frees it; null is accepted and logs nothing.
void log_error(const char* what, GError* error) {
    if (!error) return;
    g_message("%s: %s", what, error->message);
    g_error_free(error);
}

// Takes back the Call released by notify, so it is freed on every return. An error reply and a
// timeout both end in the log line, with nothing stored.
void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        log_error("notification not shown", error);
        return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    auto impl = call->impl.lock();
    // Notifications without buttons are not tracked. If the server reuses an id, the new actions
    // replace the old ones.
    if (impl && !call->actions.buttons.empty()) impl->shown[id] = std::move(call->actions);
}

// What the server announced of itself.
struct Capabilities {
    bool actions = false;
    bool body_markup = false;
};

// A server that reads markup in bodies would take "&", "<" and "<a href>" in a title for it.
// Only these three are escaped: every markup reader (Pango, Qt's rich text, HTML) knows their
// entities, while quotes in text need none and "&apos;" is not read everywhere.
std::string body_text(const std::string& body, bool markup) {
    // Without markup support the entities would be shown literally, so the text goes out
    // unchanged.
    if (!markup) return body;
    std::string text;
    text.reserve(body.size());
    // Going byte by byte is fine for UTF-8, because no byte of a multi-byte character equals one
    // of the three ASCII characters. "a < b" grows from 5 to 8 bytes.
    for (char c : body) {
        switch (c) {
            case '&': text += "&amp;"; break;
            case '<': text += "&lt;"; break;
            case '>': text += "&gt;"; break;
            default: text += c;
        }
    }
    return text;
}

// Builds the arguments of Notify and passes the Call on to on_notified. Actions form a flat list
// of key and label pairs: one button "open" labelled "Open" plus a default key gives the four
// strings "open", "Open", "default" and "".
void notify(GDBusConnection* bus, std::unique_ptr<Call> call, Capabilities capabilities) {
    // The default key travels only together with buttons; a notification that has a default key
    // alone is sent without actions.
    const bool with_actions = capabilities.actions && !call->actions.buttons.empty();
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (with_actions) {
        for (const auto& button : call->actions.buttons) {
            g_variant_builder_add(&actions, "s", button.key.c_str());
            g_variant_builder_add(&actions, "s", button.label.c_str());
        }
        if (!call->actions.default_key.empty()) {
            // The fixed key stands in for the notification's own default key, and invoked
            // translates it back.
            g_variant_builder_add(&actions, "s", body_key);
            g_variant_builder_add(&actions, "s", "");
        }
    } else {
        // Emptying the actions also keeps on_notified from storing an entry for buttons that were
        // never sent.
        call->actions = {};
    }
    std::string app_id;
    // If the notifier is gone by now, the notification is still sent, with an empty desktop entry.
    if (auto impl = call->impl.lock()) app_id = impl->app_id;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
    const std::string body = body_text(call->body, capabilities.body_markup);
    // The 0 asks for a new notification instead of replacing one, and -1 leaves the display time
    // to the server. Building the tuple consumes both builders and copies the strings.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", "Remdex", 0u, call->icon_uri.c_str(), call->title.c_str(),
                                         body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(bus, server_name, server_path, server_name, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_notified, call.release());
}

// Goes on to notify whether or not the server answered. Each of the two calls may wait 10 seconds,
// so a silent server is reported only after about 20.
void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    Capabilities announced;
    if (reply) {
        GVariantIter* capabilities = nullptr;
        g_variant_get(reply, "(as)", &capabilities);
        const gchar* capability = nullptr;
        // The "&s" format borrows each string from the reply, so nothing is freed per turn; the
        // iterator itself must be.
        while (g_variant_iter_next(capabilities, "&s", &capability)) {
            std::string_view name = capability;
            if (name == "actions") announced.actions = true;
            if (name == "body-markup") announced.body_markup = true;
        }
        g_variant_iter_free(capabilities);
        g_variant_unref(reply);
    } else {
        g_clear_error(&error);  // an older server: Notify still works, plain and without buttons
    }
    notify(G_DBUS_CONNECTION(source), std::move(call), announced);
}

// Serves both subscriptions and tells them apart by signal name. The types are checked first
// because g_variant_get requires a format that matches the value.
void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
               gpointer data) {
    auto* impl = static_cast<Notifier::Impl*>(data);
    std::string_view name = signal;
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* key = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &key);
        impl->invoked(id, key);
    } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        // Keeps the map from growing with notifications that were closed without a click. An id
        // that is not in the map is simply ignored.
        impl->shown.erase(id);
    }
}

}  // namespace

// Does not report failure to the caller: without a session bus the pointer stays null, and send
// and flush then return without doing anything.
Notifier::Notifier(std::string app_id, std::function<void(const std::string& key)> on_action)
    : impl_(std::make_shared<Impl>()) {
    impl_->app_id = std::move(app_id);
    impl_->on_action = std::move(on_action);
    GError* error = nullptr;
    impl_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!impl_->bus) {
        log_error("session bus unavailable", error);
        return;
    }
    // Only the notification server's own signals count (the bus matches the name's owner).
    impl_->invoked_subscription =
        g_dbus_connection_signal_subscribe(impl_->bus, server_name, server_name, "ActionInvoked", server_path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, impl_.get(), nullptr);
    impl_->closed_subscription =
        g_dbus_connection_signal_subscribe(impl_->bus, server_name, server_name, "NotificationClosed", server_path,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, impl_.get(), nullptr);
}

// Drops the lasting reference to Impl, which ends the subscriptions; calls still in flight then
// find their weak pointer empty.
Notifier::~Notifier() = default;

void Notifier::send(const std::filesystem::path& icon, const std::string& title, const std::string& body,
                    const NotificationActions& actions) {
    if (!impl_->bus) return;
    // Everything is copied into the Call, so the arguments need not outlive this function, which
    // returns before the server has answered.
    auto call = std::make_unique<Call>(Call{impl_, icon_uri(icon), title, body, actions});
    // Asked each time: the server may change while the program runs (buttons, markup).
    g_dbus_connection_call(impl_->bus, server_name, server_path, server_name, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_capabilities,
                           call.release());
}

// Blocks until the queued messages are written, but does not run the main loop, so no reply is
// handled here.
void Notifier::flush() {
    if (impl_->bus) g_dbus_connection_flush_sync(impl_->bus, nullptr, nullptr);
}

namespace {

// logind sends this signal with true before a sleep and false after it; only the second calls
// on_wake, which therefore must not be empty.
void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    // A gboolean and not a bool, because g_variant_get writes a value of that size.
    gboolean going_to_sleep = TRUE;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    if (!going_to_sleep) (*static_cast<std::function<void()>*>(data))();
}

}  // namespace

WakeWatch::WakeWatch(std::function<void()> on_wake) : on_wake_(std::move(on_wake)) {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus_) {
        // No system bus (a container, a session without logind): reminders keep the alert thread's pace.
        g_clear_error(&error);
        return;
    }
    // The subscription keeps the address of on_wake_, so the object must stay where it is until
    // the destructor unsubscribes.
    subscription_ = g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                                       "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, &on_wake_, nullptr);
}

WakeWatch::~WakeWatch() {
    if (!bus_) return;
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
}

}  // namespace remdex::gtk
