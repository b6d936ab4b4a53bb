#pragma once
// Validators and conditional requests: phones poll the feed, and a poll that
// finds nothing new should cost a 304 and no body.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::int64_t unix_seconds);
// IMF-fixdate only (the form every current client sends); nothing otherwise.
std::optional<std::int64_t> parse_http_date(std::string_view text);

// Whether an If-None-Match value ("*", or a list of entity tags, weak or not)
// names `etag` (a quoted entity tag). The comparison is the weak one.
bool etag_listed(std::string_view if_none_match, std::string_view etag);

// Whether a GET may be answered 304: If-None-Match decides when present;
// otherwise If-Modified-Since, when the resource has a modification time.
bool not_modified(const std::optional<std::string_view>& if_none_match,
                  const std::optional<std::string_view>& if_modified_since, std::string_view etag,
                  std::optional<std::int64_t> last_modified);

}  // namespace server
