/*
 * Wraps a SQLite connection and its statements so that failures come back as error texts and
 * handles are released by destructors. A Statement is bound, stepped, read column by column and
 * reset before its next use. Bind calls can be chained because they only record a failure, which
 * step then reports. Database keeps statements by SQL text in a cache, and run performs a full
 * bind, execute and reset cycle on one of them.
 */
#include "core/lib/database.h"

#include <sqlite3.h>

#include <utility>

namespace remdex {

// The source is left with a null handle, so its destructor does not finalise the statement a
// second time.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_), bind_failed_(other.bind_failed_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Self-assignment would otherwise finalise the very handle that is to be kept.
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = other.db_;
        bind_failed_ = other.bind_failed_;
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bind_failed_ = true;
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) bind_failed_ = true;
    return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the one made by the
    // const char* overload may die before step. The explicit size keeps embedded zero bytes.
    if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        bind_failed_ = true;
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) bind_failed_ = true;
    return *this;
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
    // A zero-length blob must still be a blob, not NULL: SQLite takes a non-null pointer for that.
    static const std::uint8_t empty = 0;
    const void* data = value.empty() ? &empty : value.data();
    if (sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT) != SQLITE_OK) bind_failed_ = true;
    return *this;
}

std::expected<bool, std::string> Statement::step() {
    // Stops before anything executes: SQLite would treat the parameter that failed to bind as NULL
    // and might write it.
    if (bind_failed_) return std::unexpected(std::string(sqlite3_errmsg(db_)));
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Copied before the reset, since later SQLite calls may overwrite the connection's message.
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    return std::unexpected(message);
}

std::expected<void, std::string> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset alone keeps the bound values, so a parameter left unbound next time would
    // silently reuse the old one.
    sqlite3_clear_bindings(stmt_);
    bind_failed_ = false;
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::column_text(int column) const {
    // The text is fetched before its size: the call may convert the value, and the size must be
    // that of the converted form. NULL becomes an empty string; column_optional_text tells the two
    // apart.
    const auto* text = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

std::vector<std::uint8_t> Statement::column_blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both give an
    // empty vector; is_null distinguishes them.
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

std::optional<std::string> Statement::column_optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return column_text(column);
}

std::optional<std::int64_t> Statement::column_optional_int64(int column) const {
    if (is_null(column)) return std::nullopt;
    return column_int64(column);
}

std::expected<std::unique_ptr<Database>, std::string> Database::open(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use it at
    // once; AppState::lock_db provides that exclusion.
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // It is null when SQLite could not allocate one, and closing null does nothing.
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return std::unexpected(message);
    }
    sqlite3_extended_result_codes(db, 0);
    return std::make_unique<Database>(OpenedTag{}, db);
}

Database::~Database() {
    cache_.clear();  // statements must be finalised before the connection closes
    sqlite3_close(db_);
}

std::expected<void, std::string> Database::set_busy_timeout(int milliseconds) {
    if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return std::unexpected(last_error());
    return {};
}

std::expected<void, std::string> Database::execute_batch(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied because SQLite allocated it and it is freed on the next line.
        // Statements before the failing one keep their effect unless the batch opened a
        // transaction.
        std::string message = error ? error : last_error();
        sqlite3_free(error);
        return std::unexpected(message);
    }
    return {};
}

std::expected<Statement, std::string> Database::prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    // Compiles the first statement of the text and ignores what follows it; several statements
    // need execute_batch.
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return std::unexpected(last_error());
    return Statement(stmt, db_);
}

std::expected<Statement*, std::string> Database::cached(const std::string& sql) {
    auto found = cache_.find(sql);
    if (found == cache_.end()) {
        auto prepared = prepare(sql);
        if (!prepared) return std::unexpected(prepared.error());
        // Map nodes do not move when others are added, so the pointer handed out stays valid until
        // the Database is destroyed.
        found = cache_.emplace(sql, std::move(*prepared)).first;
    }
    // Callers with the same SQL share one Statement: asking for it again while its rows are still
    // being read restarts it.
    found->second.reset();
    return &found->second;
}

std::expected<void, std::string> Database::run(const std::string& sql, const std::function<void(Statement&)>& bind) {
    auto statement = cached(sql);
    if (!statement) return std::unexpected(statement.error());
    bind(**statement);
    // The outcome is kept while the statement is reset on success and failure alike, so it holds
    // no lock and no old values afterwards.
    auto ran = (*statement)->run();
    (*statement)->reset();
    return ran;
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }
std::string Database::last_error() const { return sqlite3_errmsg(db_); }

void Database::set_trace(std::vector<std::string>* sink) {
    // SQLite keeps the raw sink pointer, so the vector must outlive the tracing; a null sink ends
    // it.
    if (!sink) {
        sqlite3_trace_v2(db_, 0, nullptr, nullptr);
        return;
    }
    sqlite3_trace_v2(
        db_, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void*, void* x) -> int {
            auto* lines = static_cast<std::vector<std::string>*>(context);
            // This is the text with its placeholders, "?1" and not the bound value.
            const char* text = static_cast<const char*>(x);
            if (text) lines->emplace_back(text);
            return 0;
        },
        sink);
}

}  // namespace remdex
