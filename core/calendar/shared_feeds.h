#pragma once
// Calendars of chosen themes shared with someone else (a co-parent, a grandparent): each its
// own feed on the maker's server, with its own token and key, published like the main feed.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/app_state.h"

namespace remdex {

inline constexpr std::size_t shared_feed_name_max_characters = 60;
inline constexpr const char* shared_feed_unnamed_message = "Donnez un nom à ce calendrier";
inline constexpr const char* shared_feed_no_theme_message = "Choisissez au moins un thème";
inline constexpr const char* shared_feed_unknown_message = "Ce calendrier partagé n’existe plus";

// The argument `themeIds`: an array of texts.
std::expected<void, std::string> check_theme_ids(const nlohmann::json& value);

// `[SharedFeed]`, oldest first: id, name, themeIds, url, webcal, lastUpload, error.
std::expected<nlohmann::ordered_json, std::string> list_shared_feeds(AppState& state);

// Stores a feed of the named themes (only those that exist) and publishes it at once. A
// failed publication is kept in the answer's `error`; the next refresh tries again.
std::expected<nlohmann::ordered_json, std::string> create_shared_feed(AppState& state, const std::string& name,
                                                                    const nlohmann::json& theme_ids);

// Renames the feed and changes its themes, then publishes it when its content changed.
std::expected<nlohmann::ordered_json, std::string> update_shared_feed(AppState& state, std::int64_t id,
                                                                    const std::string& name,
                                                                    const nlohmann::json& theme_ids);

// Removes the feed from the server (after any upload of it on its way), then forgets it.
// Offline, nothing changes and the main feed's offline text is the answer.
std::expected<void, std::string> delete_shared_feed(AppState& state, std::int64_t id);

// Publishes one feed when its content changed, when its last upload is more than 7 days old,
// or when forced; the outcome is stored with the feed. True when an upload took place.
std::expected<bool, std::string> upload_shared_feed(AppState& state, std::int64_t id, bool force);

// The same for every shared feed, none forced; failures stay with each feed.
void upload_shared_feeds(AppState& state);

}  // namespace remdex
