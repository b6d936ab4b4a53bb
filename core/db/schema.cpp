#include "core/db/schema.h"

#include <array>
#include <system_error>

namespace remdex {
namespace {

// Each text runs as one batch, followed by "PRAGMA user_version = n". Once shipped, a
// migration never changes: files in the wild were upgraded by exactly this text.
constexpr std::array<const char*, 7> migrations = {
    // 1
    "CREATE TABLE IF NOT EXISTS deadlines ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " kind TEXT NOT NULL,"
    " title TEXT NOT NULL,"
    " category TEXT NOT NULL,"
    " due_date TEXT NOT NULL,"
    " start_date TEXT,"
    " recurrence_months INTEGER,"
    " reminders TEXT NOT NULL DEFAULT '[30,7,1,0]',"
    " hint TEXT,"
    " notes TEXT,"
    " amount REAL,"
    " photo BLOB,"
    " photo_mime TEXT,"
    " status TEXT NOT NULL DEFAULT 'active',"
    " completed_at TEXT,"
    " created_at TEXT NOT NULL,"
    " updated_at TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_deadlines_status_due ON deadlines (status, due_date);"
    "CREATE TABLE IF NOT EXISTS notified ("
    " deadline_id INTEGER NOT NULL,"
    " due_date TEXT NOT NULL,"
    " offset_key INTEGER NOT NULL,"
    " sent_at TEXT NOT NULL,"
    " PRIMARY KEY (deadline_id, due_date, offset_key));"
    "CREATE TABLE IF NOT EXISTS history ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " deadline_id INTEGER,"
    " kind TEXT NOT NULL,"
    " title TEXT NOT NULL,"
    " category TEXT NOT NULL,"
    " due_date TEXT NOT NULL,"
    " done_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS settings ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL);",
    // 2
    "ALTER TABLE deadlines ADD COLUMN due_time TEXT;",
    // 3
    "ALTER TABLE deadlines ADD COLUMN uid TEXT;"
    "ALTER TABLE deadlines ADD COLUMN checklist TEXT;"
    "UPDATE deadlines SET uid = lower(hex(randomblob(16))) WHERE uid IS NULL;"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_deadlines_uid ON deadlines (uid);"
    "CREATE TABLE IF NOT EXISTS attachments ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " deadline_id INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " mime TEXT NOT NULL,"
    " data BLOB NOT NULL,"
    " size INTEGER NOT NULL,"
    " created_at TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_attachments_deadline ON attachments (deadline_id);"
    "CREATE TABLE IF NOT EXISTS tombstones ("
    " uid TEXT PRIMARY KEY,"
    " deleted_at TEXT NOT NULL);",
    // 4
    "ALTER TABLE deadlines ADD COLUMN end_date TEXT;"
    "ALTER TABLE deadlines ADD COLUMN theme TEXT;"
    "ALTER TABLE deadlines ADD COLUMN repeat_weeks INTEGER;",
    // 5
    "ALTER TABLE deadlines ADD COLUMN renew_from TEXT;"
    "CREATE TABLE IF NOT EXISTS snoozes ("
    " deadline_id INTEGER PRIMARY KEY,"
    " due_date TEXT NOT NULL,"
    " until TEXT NOT NULL);",
    // 6
    "CREATE TABLE IF NOT EXISTS shared_feeds ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " themes TEXT NOT NULL DEFAULT '[]',"
    " token TEXT NOT NULL UNIQUE,"
    " write_key TEXT NOT NULL,"
    " content_hash TEXT,"
    " last_upload TEXT,"
    " error TEXT,"
    " created_at TEXT NOT NULL);",
    // 7
    "CREATE TABLE IF NOT EXISTS subscriptions ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " url TEXT,"
    " theme TEXT NOT NULL,"
    " zones TEXT NOT NULL DEFAULT '',"
    " version TEXT NOT NULL DEFAULT '',"
    " event_count INTEGER NOT NULL DEFAULT 0,"
    " etag TEXT,"
    " last_modified TEXT,"
    " body_hash TEXT,"
    " last_read TEXT,"
    " error TEXT,"
    " zone_error TEXT,"
    " failures INTEGER NOT NULL DEFAULT 0,"
    " next_try TEXT,"
    " held_count INTEGER,"
    " created_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS subscription_events ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " subscription_id INTEGER NOT NULL REFERENCES subscriptions (id) ON DELETE CASCADE,"
    " uid TEXT NOT NULL,"
    " replaces TEXT,"
    " component TEXT NOT NULL,"
    " first_day TEXT NOT NULL,"
    " last_day TEXT);"
    "CREATE INDEX IF NOT EXISTS idx_subscription_events_subscription ON subscription_events (subscription_id);",
};

}  // namespace

// Runs each migration whose number is above the file's version, in order, and stops at the first
// error. A new file starts at 0 and gets all six; a file at version 4 gets only numbers 5 and 6. A
// file already at 6 or above is left untouched and reported as a success.
std::expected<void, std::string> migrate(Database& db) {
    auto version_query = db.prepare("PRAGMA user_version");
    if (!version_query) return std::unexpected(version_query.error());
    auto row = version_query->step();
    if (!row) return std::unexpected(row.error());
    std::int64_t version = *row ? version_query->column_int64(0) : 0;
    // Ends the version query before the batches below start changing the schema.
    version_query->reset();

    for (std::size_t i = 0; i < migrations.size(); ++i) {
        // Numbers start at 1 because 0 is what SQLite reports for a file whose version was never
        // set. Append new migrations at the end and raise the array size; inserting one earlier
        // would renumber those after it.
        std::int64_t n = static_cast<std::int64_t>(i) + 1;
        if (version >= n) continue;
        if (auto done = db.execute_batch(migrations[i]); !done) return done;
        if (auto done = db.execute_batch("PRAGMA user_version = " + std::to_string(n)); !done) return done;
    }
    return {};
}

std::expected<std::unique_ptr<Database>, std::string> open_database(const std::filesystem::path& folder) {
    std::error_code error;
    // This overload reports failure through the error code instead of throwing, and a folder that
    // already exists is not an error.
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(error.message());

    auto db = Database::open(folder / database_file_name);
    if (!db) return db;
    // Set first, so that the statements below, including the switch to WAL, already wait for a
    // lock held by another connection instead of failing at once.
    if (auto done = (*db)->set_busy_timeout(5000); !done) return std::unexpected(done.error());
    // WAL mode is stored in the file, but foreign_keys and synchronous hold only for this
    // connection, so they have to be set at every opening.
    if (auto done = (*db)->execute_batch("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;");
        !done)
        return std::unexpected(done.error());
    if (auto done = migrate(**db); !done) return std::unexpected(done.error());
    return db;
}

}  // namespace remdex
