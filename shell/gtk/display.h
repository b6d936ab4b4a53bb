#pragma once
// The display, opened by GTK only where something is drawn: in the window's process, and in the
// resident only for the dialog of a failed start. A program started hidden holds no connection
// to the X server and no GL driver (GDK probes GL as it opens the display).

namespace remdex::gtk {

// Whether the environment names a display to open (X or Wayland).
bool display_named();

// Opens the display for GTK, once; false (and the next call tries again) when there is none.
bool open_display();

}  // namespace remdex::gtk
