#include "shell/gtk/web_environment.h"

#include <cstdlib>
#include <system_error>

namespace remdex::gtk {

std::string render_node_for_web(const std::filesystem::path& dri) {
    std::string first;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dri, error)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with("renderD")) continue;
        // renderD128 before renderD129: same length, so the text order is the number order.
        if (first.empty() || name.size() < first.size() || (name.size() == first.size() && name < first))
            first = name;
    }
    if (first.empty()) return "none";
    return (dri / first).string();
}

void prepare_web_environment() {
    // The view composites on the CPU (see web_module.cpp), so WebKit's GPU buffer sharing is
    // never used; without it, the web process is started before WebKit sets up GL rather
    // than after.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    // Told which device the web process may use, WebKit does not open a GL display in the
    // program just to ask for it: on a machine without a GPU that loads the software driver
    // (and LLVM) on the first show's critical path, about 0.2 s, for nothing the program draws.
    // Where no render node exists, a name that matches none leaves the web process as it
    // would be anyway: without a device.
    // Nothing in the program draws with GL (the view composites on the CPU), yet GDK probes
    // GLX as it opens the display: on a machine without a GPU that maps the software driver and
    // LLVM (some 28 MiB) into the program for good.
    setenv("GDK_GL", "disable", 0);
    if (!std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"))
        setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", render_node_for_web().c_str(), 0);
}

}  // namespace remdex::gtk
