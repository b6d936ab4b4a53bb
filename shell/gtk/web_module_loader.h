#pragma once
// Loads the web module packed into the executable: its octets go to an anonymous memory
// file which is then opened as a library, so the program stays one file. Main thread only.

#include <expected>
#include <string>

#include "shell/gtk/web_module.h"

namespace remdex::gtk {

// Makes the anonymous memory file (memfd_create's signature); tests give one that fails.
using MemoryFileMaker = int (*)(const char* name, unsigned int flags);

// The module's functions, loaded on the first call that succeeds and the same table afterwards.
// A failure (a passing EMFILE or ENOMEM, say) is not kept: the next call tries again.
std::expected<const RemdexWebApi*, std::string> web_module(MemoryFileMaker make_file = nullptr);

}  // namespace remdex::gtk
