#pragma once
// The main window: title, sizes and dark background of the program, with the web view
// serving the packed interface from remdex://app/. Main thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/platform/platform.h"

namespace remdex::gtk {

struct WindowOptions {
    std::string server_url;                // its origin is allowed by the page's policy
    std::filesystem::path web_data_dir;    // browser storage of the page
    std::filesystem::path web_cache_dir;
    bool automation = false;               // test-only: let WebKitWebDriver drive the view
    std::function<void()> on_close_request;
    std::function<void()> on_automation_close;
    std::function<void(const std::string& url)> open_externally;
};

class MainWindow {
public:
    MainWindow(GtkApplication* app, WindowOptions options);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }

    void load_interface();
    // Un-minimise, show and focus.
    void present();
    void hide();

    // The window's icon: the program's image, with the count badge in its corner when given.
    void set_base_icon(const RgbaImage& image);
    void set_badge(const std::optional<RgbaImage>& badge);

private:
    void apply_icon();

    WindowOptions options_;
    std::string policy_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    RgbaImage base_icon_;
    std::optional<RgbaImage> badge_;
};

}  // namespace remdex::gtk
