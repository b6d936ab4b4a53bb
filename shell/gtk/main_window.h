#pragma once
// The main window: title, sizes and dark background of the program, with the web view
// serving the packed interface from remdex://app/. Main thread only.
//
// The web view (and with it every WebKit process) exists only while it may be needed: it is
// created when the window is first shown and released once the window has stayed hidden for
// a while, so that a program living in the tray costs little.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "core/platform/platform.h"
#include "shell/gtk/web_module.h"

namespace remdex::gtk {

struct WindowOptions {
    std::string server_url;                // its origin is allowed by the page's policy
    std::filesystem::path web_data_dir;    // browser storage of the page
    std::filesystem::path web_cache_dir;
    bool automation = false;               // test-only: let WebKitWebDriver drive the view
    // How long the window stays hidden before its view is released; none: only when asked.
    std::optional<std::chrono::milliseconds> release_after = std::chrono::minutes(10);
    // A page built again after an earlier window's release: it skips the opening splash.
    bool resumed = false;
    std::function<void()> on_close_request;
    std::function<void()> on_automation_close;
    std::function<void(const std::string& url)> open_externally;
    // The page's own script, injected in every view (the bridge's).
    std::string user_script;
    // A view is on its way (the window shows first): events wait for its page.
    std::function<void()> on_view_coming;
    // A new view exists (install the bridge on it) / the view is about to go (or, when the
    // window was hidden again before it came, will not come).
    std::function<void(const RemdexWebApi&, GtkWidget*)> on_view_created;
    std::function<void()> on_view_released;
    // The page's messages (the reply is the receiver's to free) and loading.
    std::function<void(const char* text, RemdexWebReply* reply)> on_message;
    std::function<void(bool loaded)> on_page_state;
};

// The address the page is loaded from; a page rebuilt after a release skips its opening splash.
std::string interface_uri(bool resumed);

class MainWindow {
public:
    explicit MainWindow(WindowOptions options);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const { return window_; }
    // Null while no view exists.
    GtkWidget* view() const { return view_; }

    // Un-minimise, show and focus. Without a view, the window shows its background at once and
    // the view is made (and the page loaded) at the loop's next turn.
    void present();
    // Hides the window; the view is released once it has stayed hidden for release_after.
    void hide();
    // Drops the view and WebKit's processes now (the release timer's work).
    void release_view();

    // Starts a move of the window by the pointer, from the last button press on the view.
    bool begin_move_drag();

    // The window's icon: the program's image, with the count badge in its corner when given.
    void set_base_icon(const RgbaImage& image);
    void set_badge(const std::optional<RgbaImage>& badge);

private:
    struct Press {
        int button = 0;
        int x_root = 0, y_root = 0;
        std::uint32_t time = 0;
    };

    static gboolean remember_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    bool ensure_context();
    GtkWidget* ensure_view();
    // Puts the text in the window in place of the interface, until a view comes.
    void show_failure(const std::string& text);
    void want_view();
    static gboolean view_turn(gpointer self);
    void make_wanted_view();
    // The view's web process died: the page is loaded again, or the view let go while hidden.
    void web_process_ended();
    void cancel_release();
    void apply_icon();

    WindowOptions options_;
    std::string policy_;
    GtkWindow* window_ = nullptr;
    const RemdexWebApi* web_ = nullptr;    // the loaded module, once a view was asked for
    RemdexWebHost host_{};
    GtkWidget* view_ = nullptr;
    GtkWidget* failure_label_ = nullptr;
    RemdexWebContext* context_ = nullptr;
    guint release_timer_ = 0;
    bool view_wanted_ = false;
    guint view_source_ = 0;
    bool released_once_ = false;
    std::optional<Press> last_press_;
    RgbaImage base_icon_;
    std::optional<RgbaImage> badge_;
};

}  // namespace remdex::gtk
