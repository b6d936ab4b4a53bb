/*
 * Declares the file-backed Store, which keeps feeds and reviews behind a single database
 * connection that it owns. Callers get one from open() as a plain Store pointer and pass the
 * current time into each data call. Failures come back as text in std::expected.
 */
#pragma once
// The embedded store: DIR/remdex-server.db, one connection behind one mutex,
// write-ahead logging, and secure_delete so erased feeds leave the file.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "server/sqlite_db.h"
#include "server/store.h"

namespace server {

class SqliteStore final : public Store {
public:
    static std::expected<std::unique_ptr<Store>, std::string> open(const std::filesystem::path& data_dir);
    // Only takes over a connection that is already open; it neither opens a file nor prepares a
    // schema.
    explicit SqliteStore(Database db) : db_(std::move(db)) {}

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
    Database db_;
    // A mutex member makes the store impossible to copy or move, so it has to live behind a
    // pointer.
    std::mutex mutex_;
};

}  // namespace server
