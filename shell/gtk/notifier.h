#pragma once
// Desktop notifications over the session bus (org.freedesktop.Notifications), with buttons
// where the notification server offers them, and the logind signal that the computer woke
// up on the system bus. Main thread only; failures are logged and otherwise swallowed.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "core/platform/platform.h"

namespace remdex::gtk {

class Notifier {
public:
    // on_action receives the key of a pressed button, or the default key for a click on the
    // body; only keys of notifications this object sent come through.
    Notifier(std::string app_id, std::function<void(const std::string& key)> on_action);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Notify under the app name "Remdex". The actions are sent only when the server lists
    // the "actions" capability; otherwise the notification goes out without them. The body is
    // escaped where the server lists "body-markup", so that it shows as written.
    void send(const std::filesystem::path& icon, const std::string& title, const std::string& body,
              const NotificationActions& actions);

    // Writes out what is queued for the session bus.
    void flush();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// Calls on_wake each time logind's PrepareForSleep goes false (the computer woke up), when
// there is a system bus with logind on it. Unsubscribes when destroyed.
class WakeWatch {
public:
    explicit WakeWatch(std::function<void()> on_wake);
    ~WakeWatch();
    WakeWatch(const WakeWatch&) = delete;
    WakeWatch& operator=(const WakeWatch&) = delete;

private:
    std::function<void()> on_wake_;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
};

}  // namespace remdex::gtk
