#pragma once
// Text helpers shared by the handlers: form decoding, UTF-8 checks, escaping.

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace server {

// application/x-www-form-urlencoded: "+" is a space, %XX an octet. A repeated
// field or a bad escape is an error.
std::expected<std::map<std::string, std::string, std::less<>>, std::string> parse_form(std::string_view body);

bool is_valid_utf8(std::string_view text);
// Number of code points of valid UTF-8 text.
std::size_t utf8_length(std::string_view text);
// C0 controls and DEL; tab, CR and LF are allowed when `multiline`.
bool has_control_chars(std::string_view text, bool multiline);

// For text and attribute values alike: & < > " '
std::string html_escape(std::string_view text);
// Percent-encodes everything but unreserved characters (RFC 3986).
std::string percent_encode(std::string_view text);

std::string base64_encode(std::string_view bytes);

}  // namespace server
