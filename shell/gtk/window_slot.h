#pragma once
// The main window, made when it is first needed. Until then the program has not opened the
// display: GTK is initialised with the window, so a program started hidden holds no connection
// to the X server and no GL driver (GDK probes GL when it opens the display). Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "core/platform/platform.h"
#include "shell/gtk/main_window.h"

namespace remdex::gtk {

// Whether the environment names a display to open (X or Wayland).
bool display_named();

// Opens the display for GTK, once; false (and the next call tries again) when there is none.
bool open_display();

class WindowSlot {
public:
    using Maker = std::function<std::unique_ptr<MainWindow>()>;
    explicit WindowSlot(Maker make) : make_(std::move(make)) {}

    // The window, or null while none was made.
    MainWindow* get() const { return window_.get(); }
    // The window, made (and the display opened) if need be; null without a display.
    MainWindow* ensure();

    // Kept for the window to come, and passed on to the one that stands.
    void set_base_icon(const RgbaImage& image);
    void set_badge(const std::optional<RgbaImage>& badge);

private:
    Maker make_;
    std::unique_ptr<MainWindow> window_;
    std::optional<RgbaImage> base_icon_;
    std::optional<RgbaImage> badge_;
};

}  // namespace remdex::gtk
