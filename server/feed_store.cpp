/*
 * Stands between the callers and the store: it hashes the key, computes the content's tag and
 * passes the rest through, including the caller's time and the store's errors. put and remove do
 * not check the shape of token or key themselves.
 */
#include "server/feed_store.h"

namespace server {

namespace {

// Uppercase digits are refused, so a value has a single accepted spelling.
bool is_lower_hex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

bool is_valid_token(std::string_view token) { return is_lower_hex(token, 32); }
bool is_valid_key(std::string_view key) { return is_lower_hex(key, 64); }

std::expected<PutOutcome, std::string> FeedStore::put(std::string_view token, std::string_view key,
                                                      std::string_view body, std::int64_t now) {
    return store_.put_feed(token, hash_key(key), body, content_etag(body), now);
}

std::expected<RemoveOutcome, std::string> FeedStore::remove(std::string_view token, std::string_view key,
                                                            std::int64_t now) {
    // Hashed as in put, so the same key reaches the store in the same form for both operations.
    return store_.remove_feed(token, hash_key(key), now);
}

std::expected<std::optional<FeedDocument>, std::string> FeedStore::get(std::string_view token, std::int64_t now) {
    return store_.feed(token, now);
}

std::expected<std::optional<FeedVersion>, std::string> FeedStore::version(std::string_view token, std::int64_t now) {
    return store_.feed_version(token, now);
}

std::expected<std::int64_t, std::string> FeedStore::purge(std::int64_t now) { return store_.purge_feeds(now); }

}  // namespace server
