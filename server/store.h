#pragma once
// What the server keeps: published calendar feeds and received reviews, behind
// one interface with two implementations. The embedded SQLite file is the
// default; PostgreSQL lets several instances serve the same feeds, so nothing a
// request needs may live in one process only.
//
// Promises both keep: the write key is stored only as its hash and compared in
// constant time; feeds go 6 months after their last update and reviews 24
// months after reception (on purge, and a feed also on any access); no request
// and no address is ever recorded.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace server {

inline constexpr int kFeedLifetimeMonths = 6;
inline constexpr int kReviewLifetimeMonths = 24;

// BLAKE2b-256 of the write key.
using KeyHash = std::array<unsigned char, 32>;

// Errors meaning the database cannot be reached right now start with this;
// the answer is then 503 with Retry-After, not 500.
inline constexpr std::string_view kUnavailable = "database unavailable: ";
inline std::string unavailable(std::string error) {
    return error.starts_with(kUnavailable) ? error : std::string(kUnavailable) + error;
}
inline bool is_unavailable(std::string_view error) { return error.starts_with(kUnavailable); }

enum class PutOutcome { created, updated, wrong_key };
enum class RemoveOutcome { removed, not_found, wrong_key };

// What identifies one published text: a content hash and the time of the PUT.
struct FeedVersion {
    std::string etag;  // 32 lowercase hexadecimal characters, without quotes
    std::int64_t updated_at = 0;
};

struct FeedDocument {
    std::string body;
    FeedVersion version;
};

struct Review {
    std::string kind;  // "review" or "suggestion"
    int rating = 0;    // 1 to 5
    std::string comment;
    bool publish = false;
    std::string name;
    std::string email;
    std::string locale;
    std::string platform;
    std::string version;
    std::string device_id;
};

class Store {
public:
    virtual ~Store() = default;

    // Sets the key on a first publication (or over an expired feed), replaces
    // the text when the key matches. Token and key are already validated.
    virtual std::expected<PutOutcome, std::string> put_feed(std::string_view token, const KeyHash& key,
                                                            std::string_view body, std::string_view etag,
                                                            std::int64_t now) = 0;
    virtual std::expected<RemoveOutcome, std::string> remove_feed(std::string_view token, const KeyHash& key,
                                                                  std::int64_t now) = 0;
    // Nothing when there is no live feed; an expired one is deleted on the way.
    virtual std::expected<std::optional<FeedDocument>, std::string> feed(std::string_view token,
                                                                        std::int64_t now) = 0;
    // The same without the text, for conditional requests and the phone page.
    virtual std::expected<std::optional<FeedVersion>, std::string> feed_version(std::string_view token,
                                                                               std::int64_t now) = 0;
    // Deletes every expired feed; returns how many this call deleted. Safe to
    // run from several instances at once: each feed is counted by one of them.
    virtual std::expected<std::int64_t, std::string> purge_feeds(std::int64_t now) = 0;

    virtual std::expected<void, std::string> add_review(const Review& review, std::int64_t now) = 0;
    virtual std::expected<std::int64_t, std::string> purge_reviews(std::int64_t now) = 0;
};

// `database` empty: the SQLite file remdex-server.db in `data_dir`. Otherwise a
// postgresql:// address (libpq also reads the PG* environment), with at most
// `connections` open at once. The schema is created or brought up to date; an
// error never contains a password.
std::expected<std::unique_ptr<Store>, std::string> open_store(const std::filesystem::path& data_dir,
                                                              const std::string& database, std::size_t connections);

// Shared by the implementations.
KeyHash hash_key(std::string_view key);
bool same_key(const KeyHash& expected, std::string_view stored);
std::string content_etag(std::string_view body);
// Whether a feed last updated at `updated_at` is past its lifetime at `now`.
bool feed_expired(std::int64_t updated_at, std::int64_t now);
// Feeds updated at or before this moment may have expired by `now` (months
// vary; the exact rule is feed_expired).
std::int64_t feed_expiry_candidates(std::int64_t now);
// Reviews received at or before this moment have expired.
std::int64_t review_cutoff(std::int64_t now);

}  // namespace server
