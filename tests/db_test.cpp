// The database file: creation, migrations from older files, the lock, records and settings.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "core/db/records.h"
#include "core/db/schema.h"
#include "core/db/settings.h"
#include "core/db/snapshot_commands.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::TempFolder;
using remdex::testing::TestApp;

namespace {

// Reads the schema version that the migration tests compare. `value_or(false)` folds a failed step
// and an empty result into the same test failure.
std::int64_t user_version(Database& db) {
    auto q = db.prepare("PRAGMA user_version");
    EXPECT_TRUE(q && q->step().value_or(false));
    return q->column_int64(0);
}

// Lists tables and indexes as `type:name`, as in `index:idx_deadlines_uid`. The filter drops
// SQLite's own objects, such as `sqlite_sequence`, which AUTOINCREMENT brings in. A set makes the
// order of creation irrelevant to the comparison.
std::set<std::string> schema_objects(Database& db) {
    auto q = db.prepare("SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    std::set<std::string> names;
    while (q->step().value_or(false)) names.insert(q->column_text(0));
    return names;
}

std::vector<std::string> columns(Database& db, const std::string& table) {
    auto q = db.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    q->bind(1, table);
    std::vector<std::string> names;
    while (q->step().value_or(false)) names.push_back(q->column_text(0));
    return names;
}

// A file as the first release wrote it: the version-1 schema and two deadlines.
void seed_version_one(const std::filesystem::path& folder) {
    // SQLite creates a missing file but not a missing folder, so the folder has to exist before
    // the open.
    std::filesystem::create_directories(folder);
    auto db = Database::open(folder / "remdex.db");
    ASSERT_TRUE(db);
    // The inserts leave out everything that came after version 1, such as `uid` and `due_time`.
    // Setting `user_version` to 1 at the end is what tells the migration where to start.
    ASSERT_TRUE((*db)->execute_batch(
        "CREATE TABLE deadlines (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, title TEXT NOT NULL,"
        " category TEXT NOT NULL, due_date TEXT NOT NULL, start_date TEXT, recurrence_months INTEGER,"
        " reminders TEXT NOT NULL DEFAULT '[30,7,1,0]', hint TEXT, notes TEXT, amount REAL, photo BLOB,"
        " photo_mime TEXT, status TEXT NOT NULL DEFAULT 'active', completed_at TEXT, created_at TEXT NOT NULL,"
        " updated_at TEXT NOT NULL);"
        "CREATE INDEX idx_deadlines_status_due ON deadlines (status, due_date);"
        "CREATE TABLE notified (deadline_id INTEGER NOT NULL, due_date TEXT NOT NULL, offset_key INTEGER NOT NULL,"
        " sent_at TEXT NOT NULL, PRIMARY KEY (deadline_id, due_date, offset_key));"
        "CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, deadline_id INTEGER, kind TEXT NOT NULL,"
        " title TEXT NOT NULL, category TEXT NOT NULL, due_date TEXT NOT NULL, done_at TEXT NOT NULL);"
        "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "INSERT INTO deadlines (kind, title, category, due_date, created_at, updated_at) VALUES"
        " ('ct', 'Contrôle technique', 'vehicule', '2026-05-01', '2025-01-01T10:00:00', '2025-01-01T10:00:00'),"
        " ('passeport', 'Passeport', 'identite', '2027-02-01', '2025-01-01T10:00:00', '2025-01-01T10:00:00');"
        "PRAGMA user_version = 1;"));
}

}  // namespace

TEST(OpenDatabase, CreatesFolderFileAndFullSchema) {
    TempFolder tmp;
    auto folder = tmp.path() / "a" / "b";
    auto db = open_database(folder);
    ASSERT_TRUE(db) << db.error();
    EXPECT_TRUE(std::filesystem::exists(folder / "remdex.db"));
    EXPECT_EQ(user_version(**db), 7);
    EXPECT_EQ(schema_objects(**db),
              (std::set<std::string>{"table:deadlines", "index:idx_deadlines_status_due", "table:notified",
                                     "table:history", "table:settings", "index:idx_deadlines_uid",
                                     "table:attachments", "index:idx_attachments_deadline", "table:tombstones",
                                     "table:snoozes", "table:shared_feeds", "table:subscriptions",
                                     "table:subscription_events", "index:idx_subscription_events_subscription"}));
    EXPECT_EQ(columns(**db, "deadlines"),
              (std::vector<std::string>{"id", "kind", "title", "category", "due_date", "start_date",
                                        "recurrence_months", "reminders", "hint", "notes", "amount", "photo",
                                        "photo_mime", "status", "completed_at", "created_at", "updated_at",
                                        "due_time", "uid", "checklist", "end_date", "theme", "repeat_weeks",
                                        "renew_from"}));
    // A put-off reminder belongs to one date of its deadline.
    EXPECT_EQ(columns(**db, "snoozes"), (std::vector<std::string>{"deadline_id", "due_date", "until"}));
    auto mode = (*db)->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode->step().value_or(false));
    EXPECT_EQ(mode->column_text(0), "wal");
}

TEST(OpenDatabase, MigratesVersionOneFileWithDeadlines) {
    TempFolder tmp;
    seed_version_one(tmp.path());
    auto db = open_database(tmp.path());
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(user_version(**db), 7);
    auto q = (*db)->prepare("SELECT uid, due_time, checklist, end_date, theme, repeat_weeks, renew_from FROM deadlines");
    std::set<std::string> uids;
    int rows = 0;
    while (q->step().value_or(false)) {
        ++rows;
        auto uid = q->column_text(0);
        EXPECT_TRUE(std::regex_match(uid, std::regex("[0-9a-f]{32}"))) << uid;
        uids.insert(uid);
        for (int c = 1; c <= 6; ++c) EXPECT_TRUE(q->is_null(c)) << "column " << c;
    }
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(uids.size(), 2u);
}

TEST(OpenDatabase, CurrentAndNewerFilesRunNoMigration) {
    for (int version : {7, 8}) {
        TempFolder tmp;
        {
            auto db = open_database(tmp.path());
            ASSERT_TRUE(db);
            ASSERT_TRUE((*db)->execute_batch("PRAGMA user_version = " + std::to_string(version)));
        }
        auto db = Database::open(tmp.path() / "remdex.db");
        ASSERT_TRUE(db);
        std::vector<std::string> executed;
        (*db)->set_trace(&executed);
        ASSERT_TRUE((*db)->execute_batch(
            "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;"));
        ASSERT_TRUE(migrate(**db));
        (*db)->set_trace(nullptr);
        EXPECT_EQ(executed, (std::vector<std::string>{"PRAGMA journal_mode = WAL;", "PRAGMA foreign_keys = ON;",
                                                      "PRAGMA synchronous = NORMAL;", "PRAGMA user_version"}))
            << "version " << version;
        EXPECT_EQ(user_version(**db), version);
    }
}

TEST(OpenDatabase, UnopenableFolderIsAnError) {
    TempFolder tmp;
    // A regular file stands where a folder is needed, so `file/sub` cannot be created and the open
    // must answer an error, not throw.
    std::filesystem::path blocker = tmp.path() / "file";
    { std::ofstream(blocker) << "x"; }
    auto db = open_database(blocker / "sub");
    EXPECT_FALSE(db);
}

TEST(LockDb, PoisonedByAHolderThatThrowsThenUnavailable) {
    TestApp app;
    try {
        // The guard lives inside the try block, so the exception destroys it while unwinding. That
        // is how the lock learns that its holder stopped half-way.
        auto guard = app.state->lock_db();
        ASSERT_TRUE(guard);
        throw std::runtime_error("half-way");
    } catch (const std::runtime_error&) {
    }
    auto again = app.state->lock_db();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Base de données indisponible");
    // Commands pass on the message of the lock instead of reading a database that may be half
    // changed.
    auto snapshot = get_snapshot(*app.state);
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), "Base de données indisponible");
}

TEST(Settings, GetPutAndOverwrite) {
    TestApp app;
    Database& db = app.db();
    // A setting that was never stored is an empty optional, which is distinct from the stored
    // empty text checked at the end.
    EXPECT_FALSE(get_setting(db, "user_name"));
    ASSERT_TRUE(put_setting(db, "user_name", "Anaïs"));
    EXPECT_EQ(get_setting(db, "user_name"), "Anaïs");
    ASSERT_TRUE(put_setting(db, "user_name", ""));
    EXPECT_EQ(get_setting(db, "user_name"), "");
}

TEST(Records, ReadingRulesKeepEveryRowReadable) {
    struct Case {
        const char* reminders;
        const char* checklist;
        std::vector<std::int64_t> expected_reminders;
        std::size_t expected_steps;
    };
    // Reminders that cannot be read fall back to 30, 7, 1, 0, while a valid empty list stays
    // empty. One bad element spoils the whole list: `[1.5]` gives the default. A checklist that is
    // not a list, or has a step without text, gives no steps.
    const Case cases[] = {
        {"[30,7,1,0]", nullptr, {30, 7, 1, 0}, 0},
        {"not json", "also not json", {30, 7, 1, 0}, 0},
        {"[]", "[]", {}, 0},
        {"[14, 2]", R"([{"text":"a","done":true},{"text":"b"}])", {14, 2}, 2},
        {"[1.5]", R"([{"done":true}])", {30, 7, 1, 0}, 0},
        {"{\"a\":1}", R"({"text":"x"})", {30, 7, 1, 0}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_reminders(c.reminders), c.expected_reminders) << c.reminders;
        // A null pointer in the table stands for SQL NULL, which reads as an empty checklist.
        auto steps = parse_checklist(c.checklist ? std::optional<std::string>(c.checklist) : std::nullopt);
        EXPECT_EQ(steps.size(), c.expected_steps) << (c.checklist ? c.checklist : "NULL");
    }
    // The second step has no `done` member and must read as not done.
    auto steps = parse_checklist(R"([{"text":"a","done":true},{"text":"b"}])");
    EXPECT_TRUE(steps[0].done);
    EXPECT_FALSE(steps[1].done);
}
