#include "shell/gtk/session_messages.h"

#include <system_error>

#include <gio/gio.h>

namespace remdex::gtk {
namespace {

GDBusConnection* session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_warning("session bus unavailable: %s", error ? error->message : "");
        g_clear_error(&error);
    }
    return bus;
}

void log_failure(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) g_variant_unref(reply);
    if (error) {
        g_message("notification not shown: %s", error->message);
        g_error_free(error);
    }
}

}  // namespace

void send_notification(const std::string& app_id, const std::filesystem::path& icon, const std::string& title,
                       const std::string& body) {
    GDBusConnection* bus = session_bus();
    if (!bus) return;
    std::string icon_uri;
    std::error_code ec;
    if (!icon.empty() && std::filesystem::exists(icon, ec)) {
        if (gchar* uri = g_filename_to_uri(icon.c_str(), nullptr, nullptr)) {
            icon_uri = uri;
            g_free(uri);
        }
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Remdex", 0u, icon_uri.c_str(), title.c_str(), body.c_str(),
                                         &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, log_failure, nullptr);
    g_object_unref(bus);
}

void send_launcher_count(const std::string& app_id, std::int64_t count) {
    GDBusConnection* bus = session_bus();
    if (!bus) return;
    std::string app_uri = "application://" + app_id + ".desktop";
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(bus, nullptr, "/com/canonical/unity/launcherentry/remdex",
                                       "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &error)) {
        g_message("launcher count not sent: %s", error->message);
        g_error_free(error);
    }
    g_object_unref(bus);
}

}  // namespace remdex::gtk
