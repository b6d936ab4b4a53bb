/*
 * Publishes the tray icon as an object on the session bus and its menu through libdbusmenu. create
 * exports the object and the menu first, then asks for a bus name and watches for the tray's
 * watcher; the item registers once both are there. Hosts read the icon and tooltip through
 * on_get_property, which answers from Impl's current fields, so a change is stored before its
 * signal is emitted. Clicks come back through on_method_call and the menu items' signals to the
 * handlers. These callbacks hold a plain pointer to Impl, which therefore stays at one heap
 * address.
 */
#include "shell/gtk/status_notifier.h"

#include <unistd.h>

#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace remdex::gtk {
namespace {

// Must equal the interface name in the XML below, since emit sends its signals under this name.
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// create exports the first interface found here, so this one must stay first. Each property listed
// needs a matching branch in Impl::property, or reading it ends in an error.
constexpr const char* introspection = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

}  // namespace

// Moves alpha from the last byte of each pixel to the first: 10 20 30 255 becomes 255 10 20 30.
// The result is empty when a side is not positive or there are fewer than width * height * 4
// bytes; surplus bytes are ignored.
std::vector<std::uint8_t> argb32_network_order(const RgbaImage& image) {
    std::vector<std::uint8_t> out;
    if (image.width <= 0 || image.height <= 0) return out;
    // Widened before multiplying, because the product of two ints can overflow: 50000 by 50000 is
    // 2.5 billion, beyond a 32-bit int.
    auto count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (image.pixels.size() < count * 4) return out;
    out.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* rgba = &image.pixels[i * 4];
        std::uint8_t* argb = &out[i * 4];
        argb[0] = rgba[3];
        argb[1] = rgba[0];
        argb[2] = rgba[1];
        argb[3] = rgba[2];
    }
    return out;
}

// Owns every bus resource of the icon. It may be destroyed half built, when create returns early,
// so a zero or null field means that step was not reached.
struct StatusNotifier::Impl {
    Handlers handlers;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    guint owner_id = 0;
    guint watch_id = 0;
    std::string bus_name;
    // This flag and the next change on their own as the bus reports them; register_with_watcher
    // acts only when both are true.
    bool name_owned = false;
    bool watcher_present = false;
    RgbaImage image;
    std::string tooltip;
    DbusmenuServer* menu_server = nullptr;

    // The watch and the name go first so that their callbacks stop, and the connection goes last
    // because the steps before it still use it.
    ~Impl() {
        if (watch_id) g_bus_unwatch_name(watch_id);
        if (owner_id) g_bus_unown_name(owner_id);
        if (registration) g_dbus_connection_unregister_object(bus, registration);
        if (menu_server) g_object_unref(menu_server);
        if (node) g_dbus_node_info_unref(node);
        if (bus) g_object_unref(bus);
    }

    // Returns an array with one picture, or an empty one when no image is wanted or the pixels are
    // unusable. An empty array is still a valid value of the type the interface declares.
    GVariant* pixmaps(bool with_image) const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
        if (with_image) {
            auto argb = argb32_network_order(image);
            if (!argb.empty()) {
                // The bytes are copied into the variant, so the local vector may go out of scope.
                GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
                g_variant_builder_add(&builder, "(ii@ay)", image.width, image.height, bytes);
            }
        }
        return g_variant_builder_end(&builder);
    }

    // Returns a new floating value for the caller to hand on, or null for an unknown name. The
    // icon names are empty, so IconPixmap is the only source of the picture.
    GVariant* property(const char* name) const {
        std::string_view p = name;
        if (p == "Category") return g_variant_new_string("ApplicationStatus");
        if (p == "Id") return g_variant_new_string(tray_item_id);
        if (p == "Title") return g_variant_new_string("Remdex");
        if (p == "Status") return g_variant_new_string("Active");
        if (p == "WindowId") return g_variant_new_int32(0);
        if (p == "IconPixmap") return pixmaps(true);
        if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return pixmaps(false);
        if (p == "IconThemePath" || p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
            p == "AttentionMovieName")
            return g_variant_new_string("");
        // The tooltip text fills the title field; the icon name, pictures and longer description
        // stay empty.
        if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmaps(false), tooltip.c_str(), "");
        // False tells the host that the item has an action of its own on activation, not just a
        // menu.
        if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (p == "Menu") return g_variant_new_object_path(tray_menu_path);
        return nullptr;
    }

    // Suits only the signals declared without arguments, so NewStatus, which carries a string,
    // cannot go through here. The new value is not sent; hosts read the property again.
    void emit(const char* signal) {
        g_dbus_connection_emit_signal(bus, nullptr, tray_item_path, item_interface, signal, nullptr, nullptr);
    }

    // Called when the name is acquired and when the watcher appears, in whichever order that
    // happens. If the watcher comes first, that call returns here and the one for the name
    // registers.
    void register_with_watcher() {
        if (!name_owned || !watcher_present) return;
        // The callback gets no pointer to Impl, so the answer may arrive after the icon has been
        // destroyed.
        g_dbus_connection_call(bus, watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               [](GObject* source, GAsyncResult* result, gpointer) {
                                   // A host that refuses us leaves the program running without an icon.
                                   GError* error = nullptr;
                                   GVariant* reply =
                                       g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                                   if (reply) g_variant_unref(reply);
                                   if (error) {
                                       g_warning("tray registration refused: %s", error->message);
                                       g_error_free(error);
                                   }
                               },
                               nullptr);
    }

    // Builds a complete new tree and makes it the root in place of the former one. An entry with
    // an empty id becomes a separator, and its label is ignored.
    void build_menu(const std::vector<TrayMenuItem>& items) {
        DbusmenuMenuitem* root = dbusmenu_menuitem_new();
        for (const auto& entry : items) {
            DbusmenuMenuitem* item = dbusmenu_menuitem_new();
            if (entry.id.empty()) {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
            } else {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
                // The id is copied onto the item because the entries belong to the caller and may
                // be gone when the user clicks; the copy is freed with the item.
                g_object_set_data_full(G_OBJECT(item), "remdex-id", g_strdup(entry.id.c_str()), g_free);
                g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                 G_CALLBACK(+[](DbusmenuMenuitem* activated, guint, gpointer data) {
                                     auto* self = static_cast<Impl*>(data);
                                     auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "remdex-id"));
                                     if (id && self->handlers.menu) self->handlers.menu(id);
                                 }),
                                 this);
            }
            dbusmenu_menuitem_child_append(root, item);
            // The parent holds its own reference to the item, so the one from its creation is
            // dropped here, as is the root's below.
            g_object_unref(item);
        }
        dbusmenu_server_set_root(menu_server, root);
        g_object_unref(root);
    }
};

namespace {

// Each declared method gets an empty answer, but only Activate does anything; ContextMenu,
// SecondaryActivate and Scroll are accepted and ignored.
void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifier::Impl*>(data);
    // Answers before running the handler, so that the host does not wait while the window is being
    // shown. This call uses up the invocation, which must be answered exactly once.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Left click shows the window; the host opens the menu itself on a right click.
    if (std::string_view(method) == "Activate" && self->handlers.activate) self->handlers.activate();
}

// GDBus expects either a value or an error set, so the null for an unknown name is turned into one
// here.
GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError** error,
                          gpointer data) {
    auto* self = static_cast<StatusNotifier::Impl*>(data);
    GVariant* value = self->property(name);
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "Unknown property %s", name);
    return value;
}

// The empty third entry is the property setter, which is not needed as the interface declares its
// properties read-only.
const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};

}  // namespace

// Moving the pointer does not move Impl itself, so the addresses already given to the callbacks
// stay valid.
StatusNotifier::StatusNotifier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because Impl is a complete type only from this file on.
StatusNotifier::~StatusNotifier() = default;

// Fails with a text when the bus is unavailable, the XML does not parse or the object cannot be
// exported; Impl's destructor then releases what was already made. A missing tray host is no
// failure: the icon registers when one appears.
std::expected<std::unique_ptr<StatusNotifier>, std::string> StatusNotifier::create(Handlers handlers,
                                                                                  const RgbaImage& image,
                                                                                  const std::string& tooltip,
                                                                                  const std::vector<TrayMenuItem>& menu) {
    auto impl = std::make_unique<Impl>();
    impl->handlers = std::move(handlers);
    impl->image = image;
    impl->tooltip = tooltip;

    GError* error = nullptr;
    impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!impl->bus) {
        std::string text = error ? error->message : "session bus unavailable";
        g_clear_error(&error);
        return std::unexpected(text);
    }
    impl->node = g_dbus_node_info_new_for_xml(introspection, &error);
    if (!impl->node) {
        std::string text = error->message;
        g_clear_error(&error);
        return std::unexpected(text);
    }
    // Exported before the name is requested, so that a host finds the object as soon as it learns
    // of the name.
    impl->registration = g_dbus_connection_register_object(impl->bus, tray_item_path, impl->node->interfaces[0], &vtable,
                                                           impl.get(), nullptr, &error);
    if (!impl->registration) {
        std::string text = error->message;
        g_clear_error(&error);
        return std::unexpected(text);
    }
    impl->menu_server = dbusmenu_server_new(tray_menu_path);
    impl->build_menu(menu);

    // The process id keeps two running programs apart: process 4321 asks for
    // "org.kde.StatusNotifierItem-4321-1".
    impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // The name is granted asynchronously, so the callbacks run from the main loop and not within
    // this call.
    impl->owner_id = g_bus_own_name_on_connection(
        impl->bus, impl->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            self->name_owned = true;
            self->register_with_watcher();
        },
        [](GDBusConnection*, const char*, gpointer data) { static_cast<Impl*>(data)->name_owned = false; }, impl.get(),
        nullptr);
    // A tray host may start after us (or restart): register each time the watcher appears.
    impl->watch_id = g_bus_watch_name_on_connection(
        impl->bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, gpointer data) {
            // When a watcher restarts, its loss clears the flag and its return leads here again,
            // which registers the icon with the new one.
            auto* self = static_cast<Impl*>(data);
            self->watcher_present = true;
            self->register_with_watcher();
        },
        [](GDBusConnection*, const char*, gpointer data) { static_cast<Impl*>(data)->watcher_present = false; },
        impl.get(), nullptr);

    return std::make_unique<StatusNotifier>(std::move(impl));
}

// Both fields are stored before the signals go out, because a host may read the properties back as
// soon as it hears them. NewIcon is sent on each call, even for an identical picture.
void StatusNotifier::set_image(const RgbaImage& image, const std::string& tooltip) {
    impl_->image = image;
    // Compared before the assignment below, which would otherwise make the two always equal.
    bool tooltip_changed = impl_->tooltip != tooltip;
    impl_->tooltip = tooltip;
    impl_->emit("NewIcon");
    if (tooltip_changed) impl_->emit("NewToolTip");
}

// Replaces the whole menu, so the caller passes the full list each time and not just the changed
// entries.
void StatusNotifier::set_menu(const std::vector<TrayMenuItem>& menu) { impl_->build_menu(menu); }

}  // namespace remdex::gtk
