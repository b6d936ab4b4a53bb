/*
 * Applies two layers of escaping: the Exec quoting goes on first and the string value escapes over
 * it, so a reader undoes them in the opposite order.
 */
#include "core/lib/desktop_entry.h"

namespace remdex {

std::string desktop_entry_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string desktop_exec_argument(std::string_view argument) {
    constexpr std::string_view reserved = " \t\n\r\"'\\><~|&;$*?#()`";
    const bool needs_quotes = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
    std::string exec;
    if (needs_quotes) exec += '"';
    for (char c : argument) {
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
        // Doubled with or without quotes, since a percent sign alone does not call for quoting.
        if (c == '%') exec += '%';
        exec += c;
    }
    if (needs_quotes) exec += '"';
    // Backslashes added above are doubled here: a$b becomes "a\$b" and then "a\\$b".
    return desktop_entry_value(exec);
}

}  // namespace remdex
