#include "core/calendar/feed.h"

namespace remdex {

// Nothing is published until the feed is enabled; the publication itself lands with the calendar work.
std::expected<void, std::string> upload_feed(AppState&, bool) { return {}; }

}  // namespace remdex
