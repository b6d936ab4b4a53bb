#pragma once
// The page-side bridge of the devbridge: window.__REMDEX__ over HTTP.

#include <string_view>

namespace remdex::devbridge {

std::string_view bridge_script();

}  // namespace remdex::devbridge
