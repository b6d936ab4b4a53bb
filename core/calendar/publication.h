#pragma once
// What every feed on the maker's server shares: its address, its credentials, the content
// hash, the weekly republication rule, the write requests, and the gate that keeps a
// removal from crossing an upload of the same feed.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/lib/app_state.h"
#include "core/lib/database.h"
#include "core/lib/dates.h"

namespace remdex {

// A feed's public token (the address) and its write key.
struct FeedCredentials {
    std::string token;
    std::string key;
};

// Draws a token of 32 and a key of 64 lowercase hexadecimal characters from the database's random source.
std::expected<FeedCredentials, std::string> draw_feed_credentials(Database& db);

// Public address of the feed (https or http as the server base) and the same with "webcal://".
std::string feed_public_url(const Config& config, const std::string& token);
std::string feed_webcal_url(const std::string& public_url);

// SHA-256 (lowercase hex) of the document without its DTSTAMP lines and line ends, so that
// two builds of the same data give the same hash.
std::string feed_content_hash(std::string_view ics);

// Whether an upload of `hash` can be skipped: the same hash was sent at most 7 days before now.
bool feed_upload_skippable(const std::optional<std::string>& last_upload, const std::optional<std::string>& last_hash,
                           const std::string& hash, const LocalTime& now);

// Sends the document; the error is the user-visible message ("Pas de connexion à Internet",
// "Le serveur a répondu N").
std::expected<void, std::string> put_feed(const Config& config, const FeedCredentials& feed, std::string document);

// Removes the feed from the server. Any answer of the server counts as done; a transport
// failure answers `disable_offline_message`.
std::expected<void, std::string> delete_feed_on_server(const Config& config, const FeedCredentials& feed);

// While alive, no other gate of the same token exists in this process, and gates of one token
// are given in the order they were asked for: an upload holds it
// from reading its credentials to storing its outcome, a removal from before its DELETE to
// forgetting the credentials. So a removal waits for an upload already on its way, and an
// upload that waited for a removal finds its credentials gone and sends nothing.
class FeedGate {
public:
    explicit FeedGate(const std::string& token);
    ~FeedGate();
    FeedGate(const FeedGate&) = delete;
    FeedGate& operator=(const FeedGate&) = delete;

private:
    std::string token_;
};

inline constexpr const char* disable_offline_message =
    "Pas de connexion à Internet : réessayez pour effacer l'agenda en ligne";

}  // namespace remdex
