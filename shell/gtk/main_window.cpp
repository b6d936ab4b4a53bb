#include "shell/gtk/main_window.h"

#include <malloc.h>

#include <algorithm>

#include <cstdio>

#include "core/app/page_policy.h"
#include "shell/gtk/start_trace.h"
#include "shell/gtk/ui_resources.h"
#include "shell/gtk/web_module_loader.h"

namespace remdex::gtk {
namespace {

constexpr int default_width = 1240, default_height = 820;
constexpr int minimum_width = 960, minimum_height = 680;
constexpr GdkRGBA background = {9 / 255.0, 8 / 255.0, 11 / 255.0, 1.0};

RemdexWebResource resource(void*, const char* path) {
    Resource found = find_resource(path);
    // Mime types are literals of the table, null-terminated where they stand.
    return {found.data.data(), found.data.size(), found.mime_type.data()};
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

MainWindow::MainWindow(WindowOptions options) : options_(std::move(options)), released_once_(options_.resumed) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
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
    // The same colour as the X window's own background: the server paints it the moment the
    // window maps, while the program is still busy loading WebKit.
    g_signal_connect_after(window_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                               G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                               gdk_window_set_background_rgba(gtk_widget_get_window(widget), &background);
                               G_GNUC_END_IGNORE_DEPRECATIONS
                           }),
                           nullptr);

    policy_ = content_security_policy(options_.server_url);
    host_.data = this;
    host_.resource = resource;
    host_.message = +[](void* self, const char* text, RemdexWebReply* reply) {
        auto* me = static_cast<MainWindow*>(self);
        if (me->options_.on_message)
            me->options_.on_message(text, reply);
        else
            me->web_->reply_free(reply);
    };
    host_.page_state = +[](void* self, bool loaded) {
        auto* me = static_cast<MainWindow*>(self);
        if (me->options_.on_page_state) me->options_.on_page_state(loaded);
    };
    host_.open_externally = +[](void* self, const char* uri) {
        auto* me = static_cast<MainWindow*>(self);
        if (me->options_.open_externally) me->options_.open_externally(uri);
    };
    host_.closed = +[](void* self) {
        auto* me = static_cast<MainWindow*>(self);
        if (me->options_.on_automation_close) me->options_.on_automation_close();
    };
    host_.automation_view = +[](void* self) { return static_cast<MainWindow*>(self)->ensure_view(); };
    host_.web_process_ended = +[](void* self) { static_cast<MainWindow*>(self)->web_process_ended(); };
    // WebDriver reaches the program through the context's automation session, which has to
    // exist before the driver asks for a view.
    if (options_.automation) ensure_context();

    if (start_trace_on()) {
        g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                             start_trace("window mapped");
                             return FALSE;
                         }),
                         nullptr);
        g_signal_connect_after(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                                   start_trace("window drawn");
                                   return FALSE;
                               }),
                               nullptr);
    }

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
    if (view_source_) g_source_remove(view_source_);
    if (context_) web_->context_free(context_);
}

bool MainWindow::ensure_context() {
    if (context_) return true;
    if (!web_) {
        start_trace("loading the web module");
        auto loaded = web_module();
        if (!loaded) {
            // The window says why rather than the program falling over; the next show tries again.
            std::fprintf(stderr, "remdex: la fenêtre ne peut pas afficher l’interface (%s)\n", loaded.error().c_str());
            std::fflush(stderr);
            show_failure("Remdex ne peut pas afficher son interface pour le moment (" + loaded.error() +
                         "). Fermez puis rouvrez la fenêtre pour réessayer.");
            return false;
        }
        web_ = *loaded;
        start_trace("web module loaded");
    }
    RemdexWebContextOptions context{};
    context.data_dir = options_.web_data_dir.c_str();
    context.cache_dir = options_.web_cache_dir.c_str();
    context.content_security_policy = policy_.c_str();
    context.automation = options_.automation;
    context_ = web_->context_new(&context, &host_);
    start_trace("web context made");
    return context_ != nullptr;
}

void MainWindow::show_failure(const std::string& text) {
    if (!failure_label_) {
        failure_label_ = gtk_label_new(nullptr);
        gtk_label_set_line_wrap(GTK_LABEL(failure_label_), TRUE);
        gtk_label_set_justify(GTK_LABEL(failure_label_), GTK_JUSTIFY_CENTER);
        gtk_widget_set_margin_start(failure_label_, 32);
        gtk_widget_set_margin_end(failure_label_, 32);
        // Light on the window's dark background.
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, "label { color: #f3e6c4; }", -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(failure_label_), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window_))) gtk_container_remove(GTK_CONTAINER(window_), child);
        gtk_container_add(GTK_CONTAINER(window_), failure_label_);
    }
    gtk_label_set_text(GTK_LABEL(failure_label_), text.c_str());
    gtk_widget_show(failure_label_);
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

GtkWidget* MainWindow::ensure_view() {
    if (view_) return view_;
    view_wanted_ = false;
    if (view_source_) g_source_remove(view_source_);
    view_source_ = 0;
    if (!ensure_context()) return nullptr;
    RemdexWebViewOptions view{};
    view.user_script = options_.user_script.c_str();
    view.message_name = "remdex";
    view.background[0] = background.red;
    view.background[1] = background.green;
    view.background[2] = background.blue;
    view.background[3] = background.alpha;
    if (failure_label_) gtk_widget_destroy(failure_label_);  // the window holds one child
    failure_label_ = nullptr;
    view_ = web_->view_new(context_, GTK_CONTAINER(window_), &view);
    // Seen before WebKit handles it: a drag area of the page starts the window's move from it.
    g_signal_connect(view_, "button-press-event", G_CALLBACK(remember_press), this);
    if (options_.on_view_created) options_.on_view_created(*web_, view_);
    start_trace("view made");
    web_->load_uri(view_, interface_uri(released_once_).c_str());
    start_trace("page asked");
    return view_;
}

void MainWindow::release_view() {
    cancel_release();
    if (!view_) return;
    if (options_.on_view_released) options_.on_view_released();
    last_press_.reset();
    // The container holds the view's only reference: its web process ends with it.
    gtk_widget_destroy(view_);
    view_ = nullptr;
    released_once_ = true;
    // Without a context left, the network process ends too. The automation session lives on
    // the context, so a driven program keeps it.
    if (!options_.automation && context_) {
        web_->context_free(context_);
        context_ = nullptr;
    }
    // What the view freed goes back to the system once WebKit has finished tearing it down.
    g_timeout_add_seconds(2, +[](gpointer) -> gboolean {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
    }, nullptr);
}

void MainWindow::web_process_ended() {
    if (!view_) return;
    // Events wait for the page to stand again (the store lives in the core: nothing is lost).
    if (options_.on_page_state) options_.on_page_state(false);
    if (gtk_widget_get_visible(GTK_WIDGET(window_)) || options_.automation) {
        // Shown: the user gets the page back at once rather than a blank window.
        web_->reload(view_);
        return;
    }
    // Hidden: no process is needed until the next show, which makes a new view. Not from
    // inside the view's own signal: it is destroyed once WebKit is done with it.
    cancel_release();
    release_timer_ = g_idle_add(+[](gpointer self) -> gboolean {
                                    auto* me = static_cast<MainWindow*>(self);
                                    me->release_timer_ = 0;
                                    me->release_view();
                                    return G_SOURCE_REMOVE;
                                }, this);
}

void MainWindow::cancel_release() {
    if (release_timer_) g_source_remove(release_timer_);
    release_timer_ = 0;
}

void MainWindow::present() {
    start_trace("show asked");
    cancel_release();
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(window_);
    if (!view_) want_view();
}

void MainWindow::want_view() {
    if (view_wanted_) return;
    view_wanted_ = true;
    if (options_.on_view_coming) options_.on_view_coming();
    // Loading WebKit and starting its processes takes a while. The X server fills the mapped
    // window with its background colour by itself (see `MainWindow`), so the view comes at the
    // loop's next turn, ahead of the window's other events: waiting for GTK's first frame cost
    // the X server's round trip to draw it (30 to 50 ms under Xvfb) before WebKit even loaded.
    view_source_ = g_idle_add_full(G_PRIORITY_HIGH, view_turn, this, nullptr);
}

gboolean MainWindow::view_turn(gpointer self) {
    auto* me = static_cast<MainWindow*>(self);
    me->view_source_ = 0;
    me->make_wanted_view();
    return G_SOURCE_REMOVE;
}

void MainWindow::make_wanted_view() {
    if (!view_wanted_) return;
    start_trace("view's turn");
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) {
        // Hidden again before it came: no view while hidden, and nothing waits for one.
        view_wanted_ = false;
        if (options_.on_view_released) options_.on_view_released();
        return;
    }
    // What the window drew is on the screen before WebKit holds the loop.
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
    ensure_view();
}

void MainWindow::hide() {
    gtk_widget_hide(GTK_WIDGET(window_));
    if (!view_ || release_timer_ || !options_.release_after) return;
    auto delay = std::max<std::int64_t>(0, options_.release_after->count());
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
