/*
 * Wraps one SQLite connection and its prepared statements in movable owners that release their
 * handles on destruction. Database::open configures the connection, prepare compiles SQL into a
 * Statement, and the caller then binds, steps and reads columns, or calls run when no rows are
 * expected. SQLite result codes from opening, preparing and stepping become std::expected errors
 * carrying the connection's message. A Statement is reusable after reset, but its values must be
 * bound again.
 */
#include "server/sqlite_db.h"

#include <sqlite3.h>

namespace server {

namespace {

std::string error_of(sqlite3* db) { return db ? sqlite3_errmsg(db) : "SQLite error"; }

}  // namespace

// Owns stmt but only borrows db, which is kept to fetch error messages. Finalizing a null stmt is
// harmless, so a failed prepare needs no special case.
struct Statement::Impl {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    ~Impl() { sqlite3_finalize(stmt); }
};

Statement::Statement(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr can destroy Impl only where it is a complete type. A
// moved-from Statement holds no Impl and must not be used.
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may point at a
    // temporary.
    sqlite3_bind_text(impl_->stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(impl_->stmt, index, value);
    return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
    // Stored as a blob, which SQLite never compares equal to a text of the same bytes; columns
    // compared in SQL need the matching bind.
    sqlite3_bind_blob(impl_->stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

std::expected<bool, std::string> Statement::step() {
    const int rc = sqlite3_step(impl_->stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Copied before the reset, because the message belongs to the connection and later calls may
    // overwrite it.
    std::string message = error_of(impl_->db);
    sqlite3_reset(impl_->stmt);
    return std::unexpected(message);
}

std::expected<void, std::string> Statement::run() {
    auto stepped = step();
    // Resets on failure too, so the statement is ready for new values either way; the error text
    // already sits in stepped.
    reset();
    if (!stepped) return std::unexpected(stepped.error());
    return {};
}

void Statement::reset() {
    // sqlite3_reset alone keeps the bound values. Clearing them turns every parameter into NULL,
    // so the next use must bind each one again.
    sqlite3_reset(impl_->stmt);
    sqlite3_clear_bindings(impl_->stmt);
}

int Statement::column_count() const { return sqlite3_column_count(impl_->stmt); }

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(impl_->stmt, index); }

std::string Statement::column_text(int index) const {
    // Blobs and texts alike: ask for the bytes, then their count.
    const void* data = sqlite3_column_blob(impl_->stmt, index);
    const int size = sqlite3_column_bytes(impl_->stmt, index);
    // A NULL column and an empty one both read as an empty string.
    if (!data || size <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

struct Database::Impl {
    sqlite3* db = nullptr;
    // close_v2 puts off the real close until the last statement is finalized, so a Statement may
    // be destroyed after its Database.
    ~Impl() { sqlite3_close_v2(db); }
};

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

std::expected<Database, std::string> Database::open(const std::string& path) {
    auto impl = std::make_unique<Impl>();
    // SQLite may hand back a handle even when opening fails; impl already owns it, so it supplies
    // the message and is still closed.
    const int rc = sqlite3_open_v2(path.c_str(), &impl->db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(error_of(impl->db));
    // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(impl->db, 5000);
    Database database(std::move(impl));
    // WAL lets readers go on while one connection writes. With synchronous at NORMAL, a power cut
    // may lose the latest commits but does not corrupt the file.
    if (auto wal = database.exec("PRAGMA journal_mode=WAL"); !wal) return std::unexpected(wal.error());
    if (auto sync = database.exec("PRAGMA synchronous=NORMAL"); !sync) return std::unexpected(sync.error());
    // Deleted feeds must really leave the file, not linger in free pages.
    if (auto secure = database.exec("PRAGMA secure_delete=ON"); !secure) return std::unexpected(secure.error());
    return database;
}

std::expected<Statement, std::string> Database::prepare(std::string_view sql) {
    auto impl = std::make_unique<Statement::Impl>();
    impl->db = impl_->db;
    // The null tail pointer means only the first statement in sql is compiled; anything after it
    // is ignored.
    const int rc = sqlite3_prepare_v3(impl_->db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &impl->stmt, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(error_of(impl_->db));
    return Statement(std::move(impl));
}

std::expected<void, std::string> Database::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(impl_->db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied first and then freed; freeing null does
        // nothing.
        std::string text = message ? message : error_of(impl_->db);
        sqlite3_free(message);
        return std::unexpected(text);
    }
    return {};
}

// Counts the rows of the last finished INSERT, UPDATE or DELETE on this connection, so read it
// before running another.
std::int64_t Database::changes() const { return sqlite3_changes64(impl_->db); }

}  // namespace server
