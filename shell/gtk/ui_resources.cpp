/*
 * Maps a request path to bytes packed into the executable and to a MIME type. find_resource strips
 * the leading slashes, looks the rest up with ui::find_embedded and treats an empty span as not
 * found, in which case index.html answers. mime_type_for judges by the file name's extension alone
 * and never looks at the bytes.
 */
#include "shell/gtk/ui_resources.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace remdex::ui {
// Generated at build time from the built interface files.
std::span<const unsigned char> find_embedded(std::string_view path);
}  // namespace remdex::ui

namespace remdex::gtk {
namespace {

// tolower is undefined for negative values other than EOF, so the lambda takes each byte as
// unsigned char.
std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

// The views returned point at string literals, so they stay valid for the whole run whatever
// happens to path.
std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
        {".gz", "application/gzip"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
    }};
    // Cutting at the last slash first keeps a dot in a directory from counting: "v1.2/readme" has
    // no extension.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    // Counted from the last dot, so "app.js.MAP" becomes ".map" and gives application/json.
    auto extension = lower(name.substr(dot));
    for (const auto& [ext, type] : types)
        if (ext == extension) return type;
    return "application/octet-stream";
}

Resource find_resource(std::string_view request_path) {
    while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
    if (!request_path.empty() && request_path.back() != '/') {
        if (auto data = ui::find_embedded(request_path); !data.empty())
            return {data, mime_type_for(request_path)};
    }
    // The type is fixed here, not taken from the path: a missing "/x.js" gets HTML labelled as
    // HTML.
    return {ui::find_embedded("index.html"), "text/html"};
}

}  // namespace remdex::gtk
