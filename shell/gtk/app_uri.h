#pragma once
// The one test of "our own page", shared by the program and its web module.

namespace remdex::gtk {

// True for remdex://app/… (the only page allowed to talk to the core).
bool is_app_uri(const char* uri);

}  // namespace remdex::gtk
