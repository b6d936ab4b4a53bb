#pragma once
// `remdex --window`: the window process, started by the resident program at the window's
// first show (see window_process.h) with its end of the channel on descriptor 3. It holds GTK,
// the web view and WebKit's processes; the core, the database and the tray stay in the
// resident, which ends this process once the window has stayed hidden long enough.

namespace remdex::gtk {

// Runs the window until the resident goes away; the process's exit code.
int run_window();

}  // namespace remdex::gtk
