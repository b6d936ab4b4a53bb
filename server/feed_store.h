#pragma once
// Published calendar feeds: one document per token, writable only with the key
// that the token's first publication set. The key reaches the store only as
// its hash; the text is stored with its content hash, served as the ETag.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "server/store.h"

namespace server {

// 32 lowercase hexadecimal characters.
bool is_valid_token(std::string_view token);
// 64 lowercase hexadecimal characters.
bool is_valid_key(std::string_view key);

class FeedStore {
public:
    explicit FeedStore(Store& store) : store_(store) {}

    // Token and key must already be valid (see above).
    std::expected<PutOutcome, std::string> put(std::string_view token, std::string_view key, std::string_view body,
                                               std::int64_t now);
    std::expected<RemoveOutcome, std::string> remove(std::string_view token, std::string_view key, std::int64_t now);
    // The published document, or nothing when there is none (or it just expired).
    std::expected<std::optional<FeedDocument>, std::string> get(std::string_view token, std::int64_t now);
    std::expected<std::optional<FeedVersion>, std::string> version(std::string_view token, std::int64_t now);
    // Deletes every expired feed; returns how many.
    std::expected<std::int64_t, std::string> purge(std::int64_t now);

private:
    Store& store_;
};

}  // namespace server
