#pragma once
// The content-security policy of the interface's page: one definition, sent by the window's
// custom scheme and by the devbridge, so that what the browser tests allow is what users get.

#include <string>
#include <string_view>

namespace remdex {

// "scheme://host[:port]" of a URL, lower-cased; empty when it has none.
std::string url_origin(std::string_view url);

// The page's policy; the maker's server at server_url is reachable from the page.
std::string content_security_policy(std::string_view server_url);

}  // namespace remdex
