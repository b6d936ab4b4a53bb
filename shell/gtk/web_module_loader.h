#pragma once
// Loads the web module packed into the executable: its octets go to an anonymous memory
// file which is then opened as a library, so the program stays one file. Main thread only.

#include <expected>
#include <string>

#include "shell/gtk/web_module.h"

namespace remdex::gtk {

// The module's functions; loaded on the first call, the same table (or error) afterwards.
std::expected<const RemdexWebApi*, std::string> web_module();

}  // namespace remdex::gtk
