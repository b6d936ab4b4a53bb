#pragma once
// What WebKit and GDK read from the environment, set by the program before GTK starts.

#include <filesystem>
#include <string>

namespace remdex::gtk {

/// The render node WebKit would find for the web process: the first `renderD*` under `dri`
/// (/dev/dri), or "none" when the machine has none.
std::string render_node_for_web(const std::filesystem::path& dri = "/dev/dri");

/// Sets WebKit's and GDK's variables the program relies on; a value the user set stands. Call before
/// any other thread exists.
void prepare_web_environment();

}  // namespace remdex::gtk
