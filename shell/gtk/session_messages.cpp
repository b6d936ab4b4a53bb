/*
 * Broadcasts the launcher's count as a single session bus signal, keeping no state between calls.
 */
#include "shell/gtk/session_messages.h"

#include <system_error>

#include <gio/gio.h>

namespace remdex::gtk {
namespace {

// Returns a reference the caller must release, or null after logging why.
GDBusConnection* session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_warning("session bus unavailable: %s", error ? error->message : "");
        g_clear_error(&error);
    }
    return bus;
}

}  // namespace

void send_launcher_count(const std::string& app_id, std::int64_t count) {
    GDBusConnection* bus = session_bus();
    if (!bus) return;
    std::string app_uri = "application://" + app_id + ".desktop";
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
    // A count of 3 is shown; 0 and negative counts hide the badge.
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    GError* error = nullptr;
    // The null destination makes it a broadcast, so success means the signal was queued, not that
    // a dock received it.
    if (!g_dbus_connection_emit_signal(bus, nullptr, "/com/canonical/unity/launcherentry/remdex",
                                       "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &error)) {
        g_message("launcher count not sent: %s", error->message);
        g_error_free(error);
    }
    g_object_unref(bus);
}

}  // namespace remdex::gtk
