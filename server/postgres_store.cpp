/*
 * Keeps calendar feeds and reviews in PostgreSQL. Opening the store first brings the schema up to
 * date on a connection of its own, since the statements prepared by the pool name columns that a
 * migration adds. Requests then borrow pooled connections, and publishing or removing a feed locks
 * its row within a transaction. Reading a feed fetches its small version first and takes the text
 * from an in-memory cache when the etag matches, so changes made by other instances are noticed.
 * The caller supplies the current time, against which expiry is judged.
 */
#include "server/postgres_store.h"

#include <vector>

#include "server/transaction.h"

namespace server {

namespace {

// Some hundreds of typical feeds.
constexpr std::size_t kCacheOctets = 64 * 1024 * 1024;

// Any number will do, as long as it is the same in every instance.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7308895158046322040)";

// A database already at version 1 or later never runs this text, so a column added only here would
// be missing there: a change needs a new version step in migrate. The two indexes serve the
// purges, which search by updated_at and received_at.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE IF NOT EXISTS feeds (
  token      TEXT PRIMARY KEY,
  key_hash   BYTEA NOT NULL,
  body       BYTEA NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS feeds_updated_at ON feeds(updated_at);
CREATE TABLE IF NOT EXISTS reviews (
  id          BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  received_at BIGINT NOT NULL,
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
constexpr const char* kSchemaV2 = "ALTER TABLE feeds ADD COLUMN IF NOT EXISTS etag TEXT NOT NULL DEFAULT ''";

// Gives one row when the server accepts lz4, and none when it was built without it or does not
// know the setting at all. Asking first matters because a failed ALTER would abort the whole
// migration transaction.
constexpr const char* kHasLz4 =
    "SELECT 1 FROM pg_settings WHERE name = 'default_toast_compression' AND 'lz4' = ANY(enumvals)";
// Applies to texts stored from then on; those already in the table keep their compression until
// they are written again.
constexpr const char* kBodyLz4 = "ALTER TABLE feeds ALTER COLUMN body SET COMPRESSION lz4";

// The INSERT at the end of migrate writes this number as a literal, so both change together, along
// with a new step.
constexpr int kSchemaVersion = 2;

// Every pooled connection prepares all of these. The parameters of each run call must follow the
// order of the $ numbers, and int64 and text calls the order of the selected columns. In
// feed_insert and feed_take_over, $5 fills both created_at and updated_at, so a new feed starts
// with equal times.
const std::vector<PgStatement> kStatements = {
    {"feed_lock", "SELECT key_hash, updated_at FROM feeds WHERE token = $1 FOR UPDATE"},
    {"feed_insert",
     "INSERT INTO feeds (token, key_hash, body, etag, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $5) "
     "ON CONFLICT (token) DO NOTHING"},
    {"feed_take_over",
     "UPDATE feeds SET key_hash = $2, body = $3, etag = $4, created_at = $5, updated_at = $5 WHERE token = $1"},
    {"feed_update", "UPDATE feeds SET body = $2, etag = $3, updated_at = $4 WHERE token = $1"},
    {"feed_delete", "DELETE FROM feeds WHERE token = $1"},
    // Only the version that was found expired: a feed updated meanwhile stays.
    {"feed_delete_expired", "DELETE FROM feeds WHERE token = $1 AND updated_at = $2"},
    {"feed_get", "SELECT etag, updated_at, body FROM feeds WHERE token = $1"},
    {"feed_version", "SELECT etag, updated_at FROM feeds WHERE token = $1"},
    {"feed_candidates", "SELECT token, updated_at FROM feeds WHERE updated_at <= $1"},
    {"review_insert",
     "INSERT INTO reviews (received_at, kind, rating, comment, publish, name, email, locale, platform, version, "
     "device_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"},
    {"review_purge", "DELETE FROM reviews WHERE received_at <= $1"},
};

// Feed texts reach 4 MiB: a few at a time, never all of them in one result.
constexpr const char* kFillBatch = "8";

// Computes the missing hashes in token order, starting each batch after the last token handled.
// The two statements are prepared on the migration's own connection, which is closed afterwards,
// so pooled connections never carry them.
std::expected<void, std::string> fill_etags(PgConnection& connection) {
    if (auto prepared = connection.prepare(
            {{"fill_select", "SELECT token, body FROM feeds WHERE etag = '' AND token > $1 ORDER BY token LIMIT $2"},
             {"fill_update", "UPDATE feeds SET etag = $2 WHERE token = $1"}});
        !prepared)
        return std::unexpected(prepared.error());
    std::string after;
    while (true) {
        // With 20 feeds to fill, the batches hold 8, 8 and 4 rows, and the fourth query finds none
        // and ends the loop.
        auto rows = connection.run("fill_select", {{after}, {kFillBatch}});
        if (!rows) return std::unexpected(rows.error());
        if (rows->rows() == 0) return {};
        for (int row = 0; row < rows->rows(); ++row) {
            // Serves as the key of the update below and, after the last row, as the lower bound of
            // the next batch.
            after = rows->text(row, 0);
            const std::string etag = content_etag(rows->text(row, 1));
            if (auto done = connection.run("fill_update", {{after}, {etag}}); !done)
                return std::unexpected(done.error());
        }
    }
}

// Instances started together all get here: the advisory lock lets one migrate
// while the others wait and then find the work done.
std::expected<void, std::string> migrate(PgConnection& connection) {
    // The advisory lock lasts until its transaction ends, so it needs no unlock, and every step
    // below must stay inside this transaction to be covered by it.
    auto migrated = in_transaction<bool>(connection, "BEGIN", [&]() -> std::expected<bool, std::string> {
        // Comes before the first CREATE TABLE because IF NOT EXISTS does not prevent an error when
        // two sessions create the same table at once.
        if (auto locked = connection.exec(kMigrationLock); !locked) return std::unexpected(locked.error());
        if (auto made = connection.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            !made)
            return std::unexpected(made.error());
        auto current = connection.exec("SELECT version FROM schema_version");
        if (!current) return std::unexpected(current.error());
        // Results of exec are text, so the number is parsed and not read with int64. A table
        // without a row means a new database, version 0.
        const std::int64_t version = current->rows() > 0 ? std::stoll(current->text(0, 0)) : 0;
        // A newer server has already changed this database, and this code does not know its
        // layout, so the store refuses to open.
        if (version > kSchemaVersion)
            return std::unexpected("database schema " + std::to_string(version) + " is newer than this server");
        if (version == kSchemaVersion) return true;
        // The steps build on each other: version 0 runs both, version 1 only the second.
        if (version < 1)
            if (auto done = connection.exec(kSchemaV1); !done) return std::unexpected(done.error());
        if (version < 2) {
            if (auto done = connection.exec(kSchemaV2); !done) return std::unexpected(done.error());
            // Feeds stored under version 1 have just received an empty etag. They get their real
            // one before the new version number is written, since later starts skip this step.
            if (auto done = fill_etags(connection); !done) return std::unexpected(done.error());
            // Every PUT stores a new text: lz4 compresses it at about half the
            // cost of the default, where the server was built with it.
            auto lz4 = connection.exec(kHasLz4);
            if (!lz4) return std::unexpected(lz4.error());
            if (lz4->rows() > 0)
                if (auto done = connection.exec(kBodyLz4); !done) return std::unexpected(done.error());
        }
        // Deleting before inserting leaves exactly one row, which the SELECT above relies on when
        // it reads row 0.
        if (auto done = connection.exec("DELETE FROM schema_version"); !done) return std::unexpected(done.error());
        if (auto done = connection.exec("INSERT INTO schema_version VALUES (2)"); !done)
            return std::unexpected(done.error());
        return true;
    });
    if (!migrated) return std::unexpected(migrated.error());
    return {};
}

// Marks the value as raw octets. It only views them, so they must outlive the run call.
PgParam binary(std::string_view bytes) { return {bytes, true}; }

// A view into the hash itself, valid only while that hash exists.
std::string_view bytes_of(const KeyHash& hash) {
    return std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
}

}  // namespace

std::expected<std::unique_ptr<Store>, std::string> PostgresStore::open(const std::string& url,
                                                                       std::size_t connections) {
    {
        // The block closes this connection before the pool opens its own.
        auto connection = PgConnection::connect(url);
        if (!connection) return std::unexpected(connection.error());
        if (auto migrated = migrate(*connection); !migrated) return std::unexpected(migrated.error());
    }
    auto store = std::make_unique<PostgresStore>(url, connections);
    // Opens and prepares one connection right away, so a statement the server rejects stops the
    // start and not the first request. The lease ends with this if, and the connection waits in
    // the pool.
    if (auto first = store->pool_.acquire(); !first) return std::unexpected(first.error());
    return store;
}

PostgresStore::PostgresStore(const std::string& url, std::size_t connections)
    : pool_(url, kStatements, connections), cache_(kCacheOctets) {}

// A missing or expired feed is created with the caller's key; a live one is updated only when the
// key matches. The cache needs no change here, because a text cached under the old etag no longer
// matches the new version.
std::expected<PutOutcome, std::string> PostgresStore::put_feed(std::string_view token, const KeyHash& key,
                                                               std::string_view body, std::string_view etag,
                                                               std::int64_t now) {
    const std::string when = std::to_string(now);
    // May run the work a second time on a fresh connection, so the lambda must leave its captured
    // inputs intact.
    return pool_.with_connection([&](PgConnection& db) {
        return in_transaction<PutOutcome>(db, "BEGIN", [&]() -> std::expected<PutOutcome, std::string> {
            // A first PUT racing on another instance inserts between our look and
            // our insert; the insert then does nothing and the look is repeated,
            // this time finding that instance's key.
            for (int attempt = 0; attempt < 3; ++attempt) {
                // The row found stays locked until the transaction ends, so the key checked below
                // still holds when the update runs. A missing row cannot be locked, which leaves
                // room for the race on the insert.
                auto row = db.run("feed_lock", {{token}});
                if (!row) return std::unexpected(row.error());
                if (row->rows() == 0) {
                    auto inserted =
                        db.run("feed_insert", {{token}, binary(bytes_of(key)), binary(body), {etag}, {when}});
                    if (!inserted) return std::unexpected(inserted.error());
                    // One row means this call created the feed; zero means ON CONFLICT found a row
                    // that was not there a moment ago.
                    if (inserted->affected() == 1) return PutOutcome::created;
                    continue;
                }
                // Tested before the key: an expired feed no longer belongs to its old key, so any
                // key may take over the token. The creation time starts again as well.
                if (feed_expired(row->int64(0, 1), now)) {
                    auto taken = db.run("feed_take_over", {{token}, binary(bytes_of(key)), binary(body), {etag}, {when}});
                    if (!taken) return std::unexpected(taken.error());
                    return PutOutcome::created;
                }
                if (!same_key(key, row->text(0, 0))) return PutOutcome::wrong_key;
                auto updated = db.run("feed_update", {{token}, binary(body), {etag}, {when}});
                if (!updated) return std::unexpected(updated.error());
                return PutOutcome::updated;
            }
            // Reached only when all three rounds found no row and yet met a conflict on the
            // insert, which takes a feed that keeps appearing and disappearing.
            return std::unexpected(std::string("the feed changed under every attempt to publish it"));
        });
    });
}

// An expired feed is deleted whatever the key, yet reported as not_found, the same answer as if a
// purge had already removed it. A live feed needs the right key.
std::expected<RemoveOutcome, std::string> PostgresStore::remove_feed(std::string_view token, const KeyHash& key,
                                                                     std::int64_t now) {
    return pool_.with_connection([&](PgConnection& db) {
        return in_transaction<RemoveOutcome>(db, "BEGIN", [&]() -> std::expected<RemoveOutcome, std::string> {
            auto row = db.run("feed_lock", {{token}});
            if (!row) return std::unexpected(row.error());
            if (row->rows() == 0) return RemoveOutcome::not_found;
            const bool expired = feed_expired(row->int64(0, 1), now);
            if (!expired && !same_key(key, row->text(0, 0))) return RemoveOutcome::wrong_key;
            if (auto erased = db.run("feed_delete", {{token}}); !erased) return std::unexpected(erased.error());
            // Frees the memory early. Correctness does not depend on it, because feed asks the
            // database for the version before using a cached text; if the transaction fails after
            // this, the next read just loads the text again.
            cache_.forget(token);
            return expired ? RemoveOutcome::not_found : RemoveOutcome::removed;
        });
    });
}

// Takes up to two queries: one for the version and, when the cache has no text for that etag, one
// for the whole row.
std::expected<std::optional<FeedDocument>, std::string> PostgresStore::feed(std::string_view token,
                                                                           std::int64_t now) {
    // The version costs a few dozen octets; the text, up to 4 MiB.
    auto version = feed_version(token, now);
    if (!version) return std::unexpected(version.error());
    if (!*version) return std::optional<FeedDocument>{};
    // The etag must match as well as the token, so a text replaced through another instance is not
    // served from here.
    if (auto body = cache_.find(token, (*version)->etag))
        return std::optional<FeedDocument>{FeedDocument{std::move(*body), **version}};

    auto document = pool_.with_connection([&](PgConnection& db) -> std::expected<std::optional<FeedDocument>, std::string> {
        auto row = db.run("feed_get", {{token}});
        if (!row) return std::unexpected(row.error());
        if (row->rows() == 0) return std::optional<FeedDocument>{};
        const std::int64_t updated_at = row->int64(0, 1);
        // Checked again because this is a new query: the row may have changed since feed_version
        // looked at it.
        if (feed_expired(updated_at, now)) {
            if (auto erased = db.run("feed_delete_expired", {{token}, {std::to_string(updated_at)}}); !erased)
                return std::unexpected(erased.error());
            return std::optional<FeedDocument>{};
        }
        // Text, etag and time come from the same row, so they belong together even when the feed
        // was updated between the two queries.
        return std::optional<FeedDocument>{FeedDocument{row->text(0, 2), {row->text(0, 0), updated_at}}};
    });
    // Stores the text under the etag read with it, not the one from the earlier version query,
    // which may be out of date by now.
    if (document && *document) cache_.store(token, (*document)->version.etag, (*document)->body);
    return document;
}

// Reading also cleans up: an expired row is deleted on the way and reported as absent. The
// deletion names the updated_at just read, so a feed published again in the meantime survives.
std::expected<std::optional<FeedVersion>, std::string> PostgresStore::feed_version(std::string_view token,
                                                                                  std::int64_t now) {
    auto version = pool_.with_connection([&](PgConnection& db) -> std::expected<std::optional<FeedVersion>, std::string> {
        auto row = db.run("feed_version", {{token}});
        if (!row) return std::unexpected(row.error());
        if (row->rows() == 0) return std::optional<FeedVersion>{};
        const std::int64_t updated_at = row->int64(0, 1);
        if (feed_expired(updated_at, now)) {
            // PgParam only views its text. The temporary string lives until the end of the full
            // expression, by which time run has returned.
            if (auto erased = db.run("feed_delete_expired", {{token}, {std::to_string(updated_at)}}); !erased)
                return std::unexpected(erased.error());
            return std::optional<FeedVersion>{};
        }
        return std::optional<FeedVersion>{FeedVersion{row->text(0, 0), updated_at}};
    });
    // Removed or expired, maybe through another instance: its text leaves this one too.
    if (version && !*version) cache_.forget(token);
    return version;
}

// Clearing drops the texts of live feeds too; each is loaded again at its next read.
std::expected<std::int64_t, std::string> PostgresStore::purge_feeds(std::int64_t now) {
    // Whatever expired here or elsewhere leaves this instance's memory as well.
    cache_.clear();
    return pool_.with_connection([&](PgConnection& db) -> std::expected<std::int64_t, std::string> {
        // The query only narrows the search by time. feed_expired decides for each row below, so
        // the candidates must include every feed it would call expired.
        auto rows = db.run("feed_candidates", {{std::to_string(feed_expiry_candidates(now))}});
        if (!rows) return std::unexpected(rows.error());
        // Each deletion stands alone: another instance purging at the same
        // moment deletes some of these first, and this one then counts 0 for them.
        std::int64_t deleted = 0;
        for (int row = 0; row < rows->rows(); ++row) {
            const std::int64_t updated_at = rows->int64(row, 1);
            if (!feed_expired(updated_at, now)) continue;
            // There is no transaction around the loop, so feeds deleted before an error stay
            // deleted, although the count is then lost. If the work runs again on a fresh
            // connection, it counts from 0.
            auto erased = db.run("feed_delete_expired", {{rows->text(row, 0)}, {std::to_string(updated_at)}});
            if (!erased) return std::unexpected(erased.error());
            deleted += erased->affected();
        }
        return deleted;
    });
}

std::expected<void, std::string> PostgresStore::add_review(const Review& review, std::int64_t now) {
    const std::string when = std::to_string(now);
    const std::string rating = std::to_string(review.rating);
    return pool_.with_connection([&](PgConnection& db) -> std::expected<void, std::string> {
        // The values follow the column order of review_insert. Numbers travel as decimal text, and
        // publish as 1 or 0 because its column is an INTEGER. Everything but the bytea columns of
        // feeds is sent this way.
        auto inserted = db.run("review_insert",
                               {{when}, {review.kind}, {rating}, {review.comment}, {review.publish ? "1" : "0"},
                                {review.name}, {review.email}, {review.locale}, {review.platform}, {review.version},
                                {review.device_id}});
        if (!inserted) return std::unexpected(inserted.error());
        return {};
    });
}

// A single DELETE does the work, and its row count is the result. The comparison includes
// equality, so a review received exactly at the cutoff is deleted too.
std::expected<std::int64_t, std::string> PostgresStore::purge_reviews(std::int64_t now) {
    return pool_.with_connection([&](PgConnection& db) -> std::expected<std::int64_t, std::string> {
        auto erased = db.run("review_purge", {{std::to_string(review_cutoff(now))}});
        if (!erased) return std::unexpected(erased.error());
        return erased->affected();
    });
}

}  // namespace server
