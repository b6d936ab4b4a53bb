/*
 * Keeps feeds and reviews in one SQLite file. open creates the directory, opens the database and
 * migrates its schema before a store exists, so the other methods can rely on the current tables.
 * Each method that uses db_ holds mutex_ for its whole run, while the helpers take db as a
 * parameter and lock nothing, relying on their caller. Feed changes that read before they write
 * run under BEGIN IMMEDIATE, which takes the write lock at the start, so no other process can
 * write between the check and the change. Expired feeds are deleted when a lookup meets them, or
 * in bulk by a purge.
 */
#include "server/sqlite_store.h"

#include <system_error>
#include <utility>
#include <vector>

#include "server/transaction.h"

namespace server {

namespace {

// Each step brings the schema from its index to the next version; the file
// records the version reached in user_version.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE IF NOT EXISTS feeds (
  token      TEXT PRIMARY KEY,
  key_hash   BLOB NOT NULL,
  body       BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS feeds_updated_at ON feeds(updated_at);
CREATE TABLE IF NOT EXISTS reviews (
  id          INTEGER PRIMARY KEY,
  received_at INTEGER NOT NULL,
  kind        TEXT NOT NULL,
  rating      INTEGER NOT NULL,
  comment     TEXT NOT NULL,
  publish     INTEGER NOT NULL,
  name        TEXT NOT NULL,
  email       TEXT NOT NULL,
  locale      TEXT NOT NULL,
  platform    TEXT NOT NULL,
  version     TEXT NOT NULL,
  device_id   TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS reviews_received_at ON reviews(received_at);
)sql";

// Version 2: the content hash served as ETag, kept beside the text.
constexpr const char* kSchemaV2 = "ALTER TABLE feeds ADD COLUMN etag TEXT NOT NULL DEFAULT ''";

// Must match the number migrate writes to user_version. A new step needs its own "version < n"
// branch and both numbers raised.
constexpr std::int64_t kSchemaVersion = 2;

// Runs `body` inside BEGIN IMMEDIATE … COMMIT; a failure of `body` rolls back.
std::expected<void, std::string> fill_etags(Database& db) {
    // Computes an ETag from the stored body for each row the query yields. It runs inside
    // migrate's transaction, right after the column is added, so the column and its values are
    // committed together.
    auto select = db.prepare("SELECT token, body FROM feeds WHERE etag = ''");
    auto update = db.prepare("UPDATE feeds SET etag = ?2 WHERE token = ?1");
    if (!select) return std::unexpected(select.error());
    if (!update) return std::unexpected(update.error());
    while (true) {
        auto row = select->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        // Bind numbers follow ?1 and ?2, not their order in the SQL: 1 is the token, 2 the hash.
        // Both are copied out of the row, and run clears them, so each pass binds both again.
        update->bind(1, select->column_text(0)).bind(2, content_etag(select->column_text(1)));
        if (auto done = update->run(); !done) return std::unexpected(done.error());
    }
    return {};
}

// Brings the file up to kSchemaVersion, running only the steps it lacks. A new file has
// user_version 0 and runs both steps, a file at 1 runs only the second, and a file at 2 returns
// without a write lock.
std::expected<void, std::string> migrate(Database& db) {
    auto version_query = db.prepare("PRAGMA user_version");
    if (!version_query) return std::unexpected(version_query.error());
    auto has_row = version_query->step();
    if (!has_row) return std::unexpected(has_row.error());
    const auto version = *has_row ? version_query->column_int64(0) : 0;
    // Ends the read, so the write transaction below does not start with this query still open.
    version_query->reset();
    // A file at version 3 is refused untouched rather than used with queries written for version
    // 2.
    if (version > kSchemaVersion)
        return std::unexpected("database schema " + std::to_string(version) + " is newer than this server");
    if (version == kSchemaVersion) return {};

    auto migrated = in_transaction<bool>(db, "BEGIN IMMEDIATE", [&]() -> std::expected<bool, std::string> {
        if (version < 1)
            if (auto done = db.exec(kSchemaV1); !done) return std::unexpected(done.error());
        if (version < 2) {
            if (auto done = db.exec(kSchemaV2); !done) return std::unexpected(done.error());
            if (auto done = fill_etags(db); !done) return std::unexpected(done.error());
        }
        // user_version is part of the transaction: if a step fails, the number rolls back with the
        // tables and the next start tries again from the same version.
        if (auto done = db.exec("PRAGMA user_version = 2"); !done) return std::unexpected(done.error());
        return true;
    });
    if (!migrated) return std::unexpected(migrated.error());
    return {};
}

// What a caller needs to decide on a change: the stored hash as raw bytes for same_key, and the
// time that feed_expired judges.
struct FeedRow {
    std::string key_hash;
    std::int64_t updated_at = 0;
};

// Checks neither key nor age; callers do that first. Deleting an absent token succeeds and changes
// nothing.
std::expected<void, std::string> erase_feed(Database& db, std::string_view token) {
    auto erase = db.prepare("DELETE FROM feeds WHERE token = ?1");
    if (!erase) return std::unexpected(erase.error());
    erase->bind(1, token);
    return erase->run();
}

// Reads the feed's key hash and age; an expired feed is deleted and reads as absent.
std::expected<std::optional<FeedRow>, std::string> live_row(Database& db, std::string_view token, std::int64_t now) {
    // May delete as well as read, so put_feed and remove_feed call it inside their write
    // transactions. As an expired feed reads as absent, its token can be claimed again with a
    // different key.
    auto select = db.prepare("SELECT key_hash, updated_at FROM feeds WHERE token = ?1");
    if (!select) return std::unexpected(select.error());
    select->bind(1, token);
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<FeedRow>{};
    FeedRow feed{select->column_text(0), select->column_int64(1)};
    // feed already holds copies, so the query can be closed before the same row is deleted.
    select->reset();
    if (!feed_expired(feed.updated_at, now)) return std::optional<FeedRow>{std::move(feed)};
    if (auto done = erase_feed(db, token); !done) return std::unexpected(done.error());
    return std::optional<FeedRow>{};
}

// A view into hash itself, valid only while hash lives; bind_blob copies it at once.
std::string_view bytes_of(const KeyHash& hash) {
    return std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
}

}  // namespace

// Any failure gives an error and no store. An existing directory is not an error, so restarts take
// the same path as a first start.
std::expected<std::unique_ptr<Store>, std::string> SqliteStore::open(const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return std::unexpected(data_dir.string() + ": " + ec.message());

    auto db = Database::open((data_dir / "remdex-server.db").string());
    if (!db) return std::unexpected(db.error());
    if (auto migrated = migrate(*db); !migrated) return std::unexpected(migrated.error());
    return std::make_unique<SqliteStore>(std::move(*db));
}

// Creates the feed or replaces its text, depending on what live_row finds. The first key used for
// a token becomes its owner, and later updates must present the same one.
std::expected<PutOutcome, std::string> SqliteStore::put_feed(std::string_view token, const KeyHash& key,
                                                             std::string_view body, std::string_view etag,
                                                             std::int64_t now) {
    std::lock_guard lock(mutex_);
    return in_transaction<PutOutcome>(db_, "BEGIN IMMEDIATE", [&]() -> std::expected<PutOutcome, std::string> {
        auto existing = live_row(db_, token, now);
        if (!existing) return std::unexpected(existing.error());
        if (*existing) {
            // Decided before any write, so a wrong key changes neither the text nor the age of the
            // feed. It is an outcome, not an error, which keeps errors for database failures.
            if (!same_key(key, (*existing)->key_hash)) return PutOutcome::wrong_key;
            auto update = db_.prepare("UPDATE feeds SET body = ?2, etag = ?3, updated_at = ?4 WHERE token = ?1");
            if (!update) return std::unexpected(update.error());
            // key_hash and created_at stay as first stored. Setting updated_at to now restarts the
            // feed's lifetime, even when the text is the same.
            update->bind(1, token).bind_blob(2, body).bind(3, etag).bind(4, now);
            if (auto done = update->run(); !done) return std::unexpected(done.error());
            return PutOutcome::updated;
        }
        auto insert = db_.prepare(
            "INSERT INTO feeds (token, key_hash, body, etag, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
        if (!insert) return std::unexpected(insert.error());
        // ?5 appears twice in the SQL, so this one bind sets created_at and updated_at to the same
        // moment.
        insert->bind(1, token).bind_blob(2, bytes_of(key)).bind_blob(3, body).bind(4, etag).bind(5, now);
        if (auto done = insert->run(); !done) return std::unexpected(done.error());
        return PutOutcome::created;
    });
}

std::expected<RemoveOutcome, std::string> SqliteStore::remove_feed(std::string_view token, const KeyHash& key,
                                                                   std::int64_t now) {
    std::lock_guard lock(mutex_);
    return in_transaction<RemoveOutcome>(db_, "BEGIN IMMEDIATE", [&]() -> std::expected<RemoveOutcome, std::string> {
        auto existing = live_row(db_, token, now);
        if (!existing) return std::unexpected(existing.error());
        // Returned as a value because live_row may just have deleted an expired row; an error
        // would roll that deletion back.
        if (!*existing) return RemoveOutcome::not_found;
        // A wrong key is reported apart from an absent feed, and the row stays.
        if (!same_key(key, (*existing)->key_hash)) return RemoveOutcome::wrong_key;
        if (auto done = erase_feed(db_, token); !done) return std::unexpected(done.error());
        return RemoveOutcome::removed;
    });
}

// Returns the text with the version read from the same row, so the ETag and the body always belong
// together. Absent and expired feeds both give an empty optional, not an error.
std::expected<std::optional<FeedDocument>, std::string> SqliteStore::feed(std::string_view token, std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto select = db_.prepare("SELECT etag, updated_at, body FROM feeds WHERE token = ?1");
    if (!select) return std::unexpected(select.error());
    select->bind(1, token);
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<FeedDocument>{};
    // The body stays empty until the age check has passed, so an expired feed's text is not copied
    // for nothing.
    FeedDocument document{{}, {select->column_text(0), select->column_int64(1)}};
    if (feed_expired(document.version.updated_at, now)) {
        // Closes the read before erase_feed deletes the row it stands on.
        select->reset();
        if (auto done = erase_feed(db_, token); !done) return std::unexpected(done.error());
        return std::optional<FeedDocument>{};
    }
    // Must come before any reset or further step, since the column is readable only while the
    // query stands on its row.
    document.body = select->column_text(2);
    return std::optional<FeedDocument>{std::move(document)};
}

// Same lookup and expiry rule as feed, but the body is left out of the query, so a poll that needs
// only the ETag and time does not load the text.
std::expected<std::optional<FeedVersion>, std::string> SqliteStore::feed_version(std::string_view token,
                                                                                std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto select = db_.prepare("SELECT etag, updated_at FROM feeds WHERE token = ?1");
    if (!select) return std::unexpected(select.error());
    select->bind(1, token);
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<FeedVersion>{};
    FeedVersion version{select->column_text(0), select->column_int64(1)};
    select->reset();
    // Reading a version can therefore write: an expired feed is removed here too.
    if (feed_expired(version.updated_at, now)) {
        if (auto done = erase_feed(db_, token); !done) return std::unexpected(done.error());
        return std::optional<FeedVersion>{};
    }
    return std::optional<FeedVersion>{std::move(version)};
}

// Works in two passes: collect the expired tokens with a plain read, then delete them in one
// transaction. Returns how many rows this call deleted; an error in the second pass returns no
// partial count.
std::expected<std::int64_t, std::string> SqliteStore::purge_feeds(std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto select = db_.prepare("SELECT token, updated_at FROM feeds WHERE updated_at <= ?1");
    if (!select) return std::unexpected(select.error());
    // The query only narrows the search, through the index on updated_at; feed_expired has the
    // final say on each candidate below.
    select->bind(1, feed_expiry_candidates(now));
    std::vector<std::pair<std::string, std::int64_t>> expired;
    while (true) {
        auto row = select->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        const std::int64_t updated_at = select->column_int64(1);
        // updated_at is kept with the token because the delete uses it to recognise a feed
        // republished since this read.
        if (feed_expired(updated_at, now)) expired.emplace_back(select->column_text(0), updated_at);
    }
    // Ends the read, so the transaction below does not begin on top of it.
    select->reset();
    // With nothing to delete, the write lock is never taken.
    if (expired.empty()) return 0;

    // Another process purging the same file may have deleted some first: count
    // only what this one deletes, and only feeds still at the age that was read.
    auto erase = db_.prepare("DELETE FROM feeds WHERE token = ?1 AND updated_at = ?2");
    if (!erase) return std::unexpected(erase.error());
    return in_transaction<std::int64_t>(db_, "BEGIN IMMEDIATE", [&]() -> std::expected<std::int64_t, std::string> {
        std::int64_t deleted = 0;
        for (const auto& [token, updated_at] : expired) {
            // Prepared once and bound afresh for each feed, as run clears both values.
            erase->bind(1, token).bind(2, updated_at);
            if (auto done = erase->run(); !done) return std::unexpected(done.error());
            // token is the primary key, so each delete adds 0 or 1. If three feeds were collected
            // and another process republished one meanwhile, its updated_at no longer matches,
            // that delete adds 0 and the result is 2.
            deleted += db_.changes();
        }
        return deleted;
    });
}

// Stores the review as given; the rules were applied in parse_review_form. SQLite assigns the id
// and nothing looks for duplicates, so the same review sent twice makes two rows. A single INSERT
// is atomic by itself and needs no explicit transaction.
std::expected<void, std::string> SqliteStore::add_review(const Review& review, std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto insert = db_.prepare(
        "INSERT INTO reviews (received_at, kind, rating, comment, publish, name, email, locale, platform, version, "
        "device_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (!insert) return std::unexpected(insert.error());
    // The numbers follow the column list above, so a new column means changing the list, the
    // placeholders and this chain together.
    insert->bind(1, now)
        .bind(2, review.kind)
        .bind(3, std::int64_t{review.rating})
        .bind(4, review.comment)
        .bind(5, std::int64_t{review.publish ? 1 : 0})
        .bind(6, review.name)
        .bind(7, review.email)
        .bind(8, review.locale)
        .bind(9, review.platform)
        .bind(10, review.version)
        .bind(11, review.device_id);
    return insert->run();
}

std::expected<std::int64_t, std::string> SqliteStore::purge_reviews(std::int64_t now) {
    std::lock_guard lock(mutex_);
    // The cutoff is inclusive: a review received exactly at review_cutoff(now) goes. Unlike feeds,
    // no second check follows, so one DELETE does the whole purge.
    auto erase = db_.prepare("DELETE FROM reviews WHERE received_at <= ?1");
    if (!erase) return std::unexpected(erase.error());
    erase->bind(1, review_cutoff(now));
    if (auto done = erase->run(); !done) return std::unexpected(done.error());
    // Read while the lock is still held, before another call on this connection can replace the
    // count.
    return db_.changes();
}

}  // namespace server
