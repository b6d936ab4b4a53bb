#include "shell/gtk/display.h"

#include <cstdlib>
#include <initializer_list>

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

}  // namespace remdex::gtk
