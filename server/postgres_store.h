#pragma once
// The store for several instances: one PostgreSQL database that every instance
// shares. Writes that must not interleave take row locks inside a transaction.
// A read asks the database for the feed's current ETag first and takes the text
// from this instance's cache when it holds that version.

#include <expected>
#include <memory>
#include <string>

#include "server/feed_cache.h"
#include "server/pg_db.h"
#include "server/store.h"

namespace server {

class PostgresStore final : public Store {
public:
    // Creates or migrates the schema (one instance at a time), then checks
    // that a pooled connection can be opened.
    static std::expected<std::unique_ptr<Store>, std::string> open(const std::string& url, std::size_t connections);
    PostgresStore(const std::string& url, std::size_t connections);

    std::expected<PutOutcome, std::string> put_feed(std::string_view token, const KeyHash& key, std::string_view body,
                                                    std::string_view etag, std::int64_t now) override;
    std::expected<RemoveOutcome, std::string> remove_feed(std::string_view token, const KeyHash& key,
                                                          std::int64_t now) override;
    std::expected<std::optional<FeedDocument>, std::string> feed(std::string_view token, std::int64_t now) override;
    std::expected<std::optional<FeedVersion>, std::string> feed_version(std::string_view token,
                                                                       std::int64_t now) override;
    std::expected<std::int64_t, std::string> purge_feeds(std::int64_t now) override;
    std::expected<void, std::string> add_review(const Review& review, std::int64_t now) override;
    std::expected<std::int64_t, std::string> purge_reviews(std::int64_t now) override;

private:
    PgPool pool_;
    FeedCache cache_;
};

}  // namespace server
