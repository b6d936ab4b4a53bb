/*
 * Prepares the data folder and the database file, and brings the schema to version 1 before
 * handing out a Storage. The version number kept inside the file picks the path: below 1 runs the
 * schema script in one transaction, 1 goes straight on, anything higher is refused. A failure on
 * the way returns its text and no Storage.
 */
#include "server/storage.h"

#include <system_error>

namespace server {

namespace {

// The version is set by the last statement, inside the same transaction as the tables, so a
// rollback undoes both and the next open starts again.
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
PRAGMA user_version = 1;
)sql";

}  // namespace

std::expected<std::unique_ptr<Storage>, std::string> Storage::open(const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return std::unexpected(data_dir.string() + ": " + ec.message());

    auto db = Database::open((data_dir / "remdex-server.db").string());
    if (!db) return std::unexpected(db.error());

    auto version_query = db->prepare("PRAGMA user_version");
    if (!version_query) return std::unexpected(version_query.error());
    auto has_row = version_query->step();
    if (!has_row) return std::unexpected(has_row.error());
    const auto version = *has_row ? version_query->column_int64(0) : 0;
    // Ends the read, so the statement no longer holds a read lock when the migration asks for the
    // write lock.
    version_query->reset();

    if (version < 1) {
        auto migrated = in_transaction<bool>(*db, [&]() -> std::expected<bool, std::string> {
            if (auto done = db->exec(kSchemaV1); !done) return std::unexpected(done.error());
            return true;
        });
        if (!migrated) return std::unexpected(migrated.error());
    } else if (version > 1) {
        return std::unexpected("database schema " + std::to_string(version) + " is newer than this server");
    }
    return std::make_unique<Storage>(std::move(*db));
}

}  // namespace server
