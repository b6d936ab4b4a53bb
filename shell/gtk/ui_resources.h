#pragma once
// The interface files packed into the executable, as the custom scheme serves them.

#include <span>
#include <string>
#include <string_view>

namespace remdex::gtk {

inline constexpr std::string_view app_origin = "remdex://app";
inline constexpr std::string_view app_start_uri = "remdex://app/";

struct Resource {
    std::span<const unsigned char> data;
    std::string_view mime_type;
};

// The file for a request path ("/assets/x.js", percent-decoded). A path that names no
// packed file gets index.html, so that the interface's own routes survive a reload.
Resource find_resource(std::string_view request_path);

std::string_view mime_type_for(std::string_view path);

}  // namespace remdex::gtk
