/*
 * Decides whether a URI belongs to the app by parsing it and comparing its parts, not its text.
 */
#include "shell/gtk/app_uri.h"

#include <string_view>

#include <glib.h>

namespace remdex::gtk {

bool is_app_uri(const char* uri) {
    if (!uri) return false;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    bool ours = scheme && host && std::string_view(scheme) == "remdex" && std::string_view(host) == "app" &&
                g_uri_get_port(parsed) == -1 && !g_uri_get_userinfo(parsed);
    g_uri_unref(parsed);
    return ours;
}

}  // namespace remdex::gtk
