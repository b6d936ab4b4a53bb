#include "shell/gtk/window_slot.h"

#include <cstdlib>

#include <gtk/gtk.h>

namespace remdex::gtk {

bool display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

bool open_display() {
    static bool opened = false;
    if (!opened) opened = gtk_init_check(nullptr, nullptr);
    return opened;
}

MainWindow* WindowSlot::ensure() {
    if (window_) return window_.get();
    if (!open_display()) return nullptr;
    window_ = make_();
    if (base_icon_) window_->set_base_icon(*base_icon_);
    if (badge_) window_->set_badge(badge_);
    return window_.get();
}

void WindowSlot::set_base_icon(const RgbaImage& image) {
    base_icon_ = image;
    if (window_) window_->set_base_icon(image);
}

void WindowSlot::set_badge(const std::optional<RgbaImage>& badge) {
    badge_ = badge;
    if (window_) window_->set_badge(badge);
}

}  // namespace remdex::gtk
