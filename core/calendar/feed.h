#pragma once
// Publication of the calendar as an online feed on the maker's server: the five `cal_`
// settings, the upload with its skip rule, enabling and disabling.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/calendar/publication.h"
#include "core/lib/app_state.h"

namespace remdex {

// Sends the calendar to the feed server when the feed is enabled and the content changed,
// when the last upload is more than 7 days old, or when forced. True when an upload took
// place; the error is also stored as `cal_error`. The lock is not held during the request,
// the feed's gate is: a switch-off waits for it.
std::expected<bool, std::string> upload_feed(AppState& state, bool force);

// Draws the token and key when absent (kept otherwise), then uploads with force.
// Answers `CalendarStatus`.
std::expected<nlohmann::ordered_json, std::string> enable_feed(AppState& state);

// Removes the feed from the server, then the five settings, after any upload on its way.
// Offline, nothing changes.
std::expected<nlohmann::ordered_json, std::string> disable_feed(AppState& state);

// `CalendarStatus` from the settings: enabled, url, webcal, lastUpload, error.
nlohmann::ordered_json feed_status(Database& db, const Config& config);

}  // namespace remdex
