#pragma once
// Publication of the calendar as an online feed on the maker's server: the five `cal_`
// settings, the upload with its skip rule, enabling and disabling.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/lib/app_state.h"

namespace remdex {

// Sends the calendar to the feed server when the feed is enabled and the content changed,
// when the last upload is more than 7 days old, or when forced. True when an upload took
// place; the error is also stored as `cal_error`. The lock is not held during the request.
std::expected<bool, std::string> upload_feed(AppState& state, bool force);

// Draws the token and key when absent (kept otherwise), then uploads with force.
// Answers `CalendarStatus`.
std::expected<nlohmann::ordered_json, std::string> enable_feed(AppState& state);

// Removes the feed from the server, then the five settings. Offline, nothing changes.
std::expected<nlohmann::ordered_json, std::string> disable_feed(AppState& state);

// `CalendarStatus` from the settings: enabled, url, webcal, lastUpload, error.
nlohmann::ordered_json feed_status(Database& db, const Config& config);

// SHA-256 (lowercase hex) of the document without its DTSTAMP lines and line ends, so that
// two builds of the same data give the same hash.
std::string feed_content_hash(std::string_view ics);

inline constexpr const char* disable_offline_message =
    "Pas de connexion à Internet : réessayez pour effacer l'agenda en ligne";

}  // namespace remdex
