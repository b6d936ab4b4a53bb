#pragma once
// Published calendar feeds: one document per token, writable only with the key
// that the token's first publication set. The key is kept as a BLAKE2b hash and
// compared in constant time. Feeds not updated for kFeedLifetimeMonths are
// deleted (by purge, and on every access).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "server/storage.h"

namespace server {

inline constexpr int kFeedLifetimeMonths = 6;

// 32 lowercase hexadecimal characters.
bool is_valid_token(std::string_view token);
// 64 lowercase hexadecimal characters.
bool is_valid_key(std::string_view key);
// Whether a feed last updated at `updated_at` is past its lifetime at `now`.
bool feed_expired(std::int64_t updated_at, std::int64_t now);

enum class PutOutcome { created, updated, wrong_key };
enum class RemoveOutcome { removed, not_found, wrong_key };

class FeedStore {
public:
    explicit FeedStore(Storage& storage) : storage_(storage) {}

    // Token and key must already be valid (see above).
    std::expected<PutOutcome, std::string> put(std::string_view token, std::string_view key, std::string_view body,
                                               std::int64_t now);
    std::expected<RemoveOutcome, std::string> remove(std::string_view token, std::string_view key, std::int64_t now);
    // The published document, or nothing when there is none (or it just expired).
    std::expected<std::optional<std::string>, std::string> get(std::string_view token, std::int64_t now);
    std::expected<bool, std::string> exists(std::string_view token, std::int64_t now);
    // Deletes every expired feed; returns how many.
    std::expected<std::int64_t, std::string> purge(std::int64_t now);

private:
    Storage& storage_;
};

}  // namespace server
