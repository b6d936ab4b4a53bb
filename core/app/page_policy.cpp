/*
 * Cuts the origin out of the server's URL and adds it to connect-src, so the page may connect
 * there as well as to its own sources; the other directives are fixed.
 */
#include "core/app/page_policy.h"

#include <algorithm>
#include <cctype>

namespace remdex {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::string url_origin(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    auto host_end = url.find_first_of("/?#", scheme_end + 3);
    auto origin = url.substr(0, host_end);
    if (origin.size() == scheme_end + 3) return {};
    return lower(origin);
}

std::string content_security_policy(std::string_view server_url) {
    std::string server = url_origin(server_url);
    std::string connect = "connect-src 'self' remdex:";
    if (!server.empty()) connect += " " + server;
    connect += " blob: data:";
    return "default-src 'self' remdex:; "
           "img-src 'self' data: blob:; "
           "frame-src 'self' blob: data:; "
           "object-src 'self' blob: data:; "
           "media-src 'self' blob: data: mediastream:; "
           "style-src 'self' 'unsafe-inline'; "
           "font-src 'self' data:; "
           "script-src 'self' 'wasm-unsafe-eval'; " +
           connect;
}

}  // namespace remdex
