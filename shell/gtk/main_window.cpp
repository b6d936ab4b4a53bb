#include "shell/gtk/main_window.h"

#include <malloc.h>

#include <algorithm>

#include <libsoup/soup.h>

#include "shell/gtk/bridge.h"
#include "core/app/page_policy.h"
#include "shell/gtk/ui_resources.h"

namespace remdex::gtk {
namespace {

constexpr int default_width = 1240, default_height = 820;
constexpr int minimum_width = 960, minimum_height = 680;
constexpr GdkRGBA background = {9 / 255.0, 8 / 255.0, 11 / 255.0, 1.0};

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* policy = static_cast<const std::string*>(data);
    if (!is_app_uri(webkit_uri_scheme_request_get_uri(request))) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    gchar* path = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
    Resource resource = find_resource(path ? path : "/");
    g_free(path);

    GInputStream* stream = g_memory_input_stream_new_from_data(resource.data.data(),
                                                                static_cast<gssize>(resource.data.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(resource.data.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, std::string(resource.mime_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
    soup_message_headers_append(headers, "Content-Type", std::string(resource.mime_type).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

bool stays_inside(const char* uri) {
    if (!uri) return true;
    std::string_view text = uri;
    return is_app_uri(uri) || text.starts_with("about:") || text.starts_with("blob:") || text.starts_with("data:");
}

bool opens_outside(std::string_view uri) {
    return uri.starts_with("https:") || uri.starts_with("http:") || uri.starts_with("mailto:") ||
           uri.starts_with("webcal:");
}

// The page never leaves the program: other addresses go to the desktop's browser.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* options = static_cast<WindowOptions*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays_inside(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (uri && opens_outside(uri) && webkit_navigation_action_is_user_gesture(action) && options->open_externally)
        options->open_externally(uri);
    return TRUE;
}

// Camera (document scan) and clipboard for our own page; nothing else.
gboolean permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    bool ours = is_app_uri(webkit_web_view_get_uri(view));
    if (ours && (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) ||
                 WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

GdkPixbuf* pixbuf_of(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4)
        return nullptr;
    GBytes* bytes = g_bytes_new(image.pixels.data(), static_cast<gsize>(image.width) * image.height * 4);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace

std::string interface_uri(bool resumed) {
    std::string uri(app_start_uri);
    // The user comes back to work, not to a welcome.
    if (resumed) uri += "?nosplash";
    return uri;
}

MainWindow::MainWindow(GtkApplication* app, WindowOptions options) : options_(std::move(options)) {
    window_ = GTK_WINDOW(gtk_application_window_new(app));
    gtk_window_set_title(window_, "Remdex");
    gtk_window_set_role(window_, "main");
    gtk_window_set_default_size(window_, default_width, default_height);
    GdkGeometry geometry{};
    geometry.min_width = minimum_width;
    geometry.min_height = minimum_height;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);

    // The dark background shows before the page paints.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window.remdex-main { background-color: #09080B; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window_)), "remdex-main");
    g_object_unref(css);

    policy_ = content_security_policy(options_.server_url);
    // WebDriver reaches the program through the context's automation session, which has to
    // exist before the driver asks for a view.
    if (options_.automation) ensure_context();

    // Closing hides instead (the core decides); the window itself is never destroyed.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         auto* me = static_cast<MainWindow*>(self);
                         if (me->options_.on_close_request) me->options_.on_close_request();
                         return TRUE;
                     }),
                     this);
}

MainWindow::~MainWindow() {
    cancel_release();
    if (context_) g_object_unref(context_);
}

void MainWindow::ensure_context() {
    if (context_) return;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options_.web_data_dir.c_str(), "base-cache-directory", options_.web_cache_dir.c_str(),
        nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    webkit_web_context_register_uri_scheme(context_, "remdex", serve, &policy_, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "remdex");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "remdex");

    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer me) -> WebKitWebView* {
                                                  return static_cast<MainWindow*>(me)->ensure_view();
                                              }),
                                              self);
                         }),
                         this);
    }
}

gboolean MainWindow::remember_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* me = static_cast<MainWindow*>(self);
    if (event->type == GDK_BUTTON_PRESS) {
        Press press;
        press.button = static_cast<int>(event->button);
        press.x_root = static_cast<int>(event->x_root);
        press.y_root = static_cast<int>(event->y_root);
        press.time = event->time;
        me->last_press_ = press;
    }
    return FALSE;
}

WebKitWebView* MainWindow::ensure_view() {
    if (view_) return view_;
    ensure_context();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The interface draws plain pages: composited on the CPU they show sooner and the web
    // process carries no GL driver (on a machine without a GPU, a software one).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                         "user-content-manager", content, "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), &options_);
    g_signal_connect(view_, "permission-request", G_CALLBACK(permission_request), nullptr);
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         auto* me = static_cast<MainWindow*>(self);
                         if (me->options_.on_automation_close) me->options_.on_automation_close();
                     }),
                     this);
    // Seen before WebKit handles it: a drag area of the page starts the window's move from it.
    g_signal_connect(view_, "button-press-event", G_CALLBACK(remember_press), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    if (options_.on_view_created) options_.on_view_created(view_);
    webkit_web_view_load_uri(view_, interface_uri(released_once_).c_str());
    return view_;
}

void MainWindow::release_view() {
    cancel_release();
    if (!view_) return;
    if (options_.on_view_released) options_.on_view_released();
    last_press_.reset();
    // The container holds the view's only reference: its web process ends with it.
    gtk_widget_destroy(GTK_WIDGET(view_));
    view_ = nullptr;
    released_once_ = true;
    // Without a context left, the network process ends too. The automation session lives on
    // the context, so a driven program keeps it.
    if (!options_.automation && context_) {
        g_object_unref(context_);
        context_ = nullptr;
    }
    // What the view freed goes back to the system once WebKit has finished tearing it down.
    g_timeout_add_seconds(2, +[](gpointer) -> gboolean {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
    }, nullptr);
}

void MainWindow::cancel_release() {
    if (release_timer_) g_source_remove(release_timer_);
    release_timer_ = 0;
}

void MainWindow::present() {
    cancel_release();
    ensure_view();
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(window_);
}

void MainWindow::hide() {
    gtk_widget_hide(GTK_WIDGET(window_));
    if (!view_ || release_timer_) return;
    auto delay = std::max<std::int64_t>(0, options_.release_after.count());
    release_timer_ = g_timeout_add(static_cast<guint>(std::min<std::int64_t>(delay, G_MAXUINT)),
                                   +[](gpointer self) -> gboolean {
                                       auto* me = static_cast<MainWindow*>(self);
                                       me->release_timer_ = 0;
                                       me->release_view();
                                       return G_SOURCE_REMOVE;
                                   },
                                   this);
}

bool MainWindow::begin_move_drag() {
    if (!last_press_ || !gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
    gtk_window_begin_move_drag(window_, last_press_->button, last_press_->x_root, last_press_->y_root,
                               last_press_->time);
    return true;
}

void MainWindow::set_base_icon(const RgbaImage& image) {
    base_icon_ = image;
    apply_icon();
}

void MainWindow::set_badge(const std::optional<RgbaImage>& badge) {
    badge_ = badge;
    apply_icon();
}

void MainWindow::apply_icon() {
    GdkPixbuf* base = pixbuf_of(base_icon_);
    GdkPixbuf* badge = badge_ ? pixbuf_of(*badge_) : nullptr;
    GdkPixbuf* icon = nullptr;
    if (base && badge) {
        // The badge sits in the bottom-right corner, at its own size when the icon allows.
        icon = gdk_pixbuf_copy(base);
        int w = std::min(gdk_pixbuf_get_width(badge), gdk_pixbuf_get_width(icon));
        int h = std::min(gdk_pixbuf_get_height(badge), gdk_pixbuf_get_height(icon));
        int x = gdk_pixbuf_get_width(icon) - w, y = gdk_pixbuf_get_height(icon) - h;
        gdk_pixbuf_composite(badge, icon, x, y, w, h, x, y, static_cast<double>(w) / gdk_pixbuf_get_width(badge),
                             static_cast<double>(h) / gdk_pixbuf_get_height(badge), GDK_INTERP_BILINEAR, 255);
    } else if (base) {
        icon = GDK_PIXBUF(g_object_ref(base));
    } else if (badge) {
        icon = GDK_PIXBUF(g_object_ref(badge));
    }
    gtk_window_set_icon(window_, icon);
    if (icon) g_object_unref(icon);
    if (base) g_object_unref(base);
    if (badge) g_object_unref(badge);
}

}  // namespace remdex::gtk
