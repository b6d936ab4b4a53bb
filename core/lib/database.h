#pragma once
// One SQLite connection and its prepared statements. SQLite's own types stay in the .cpp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace remdex {

class Statement {
public:
    Statement() = default;
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as in "?1".
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, const std::string& value);
    Statement& bind(int index, const char* value) { return bind(index, std::string(value)); }
    Statement& bind(int index, std::nullopt_t);
    Statement& bind_blob(int index, std::span<const std::uint8_t> value);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }

    // True while a row is available; the database's error text on failure.
    std::expected<bool, std::string> step();
    // Runs to completion, ignoring rows.
    std::expected<void, std::string> run();
    void reset();

    // Columns are numbered from 0.
    bool is_null(int column) const;
    std::int64_t column_int64(int column) const;
    double column_double(int column) const;
    std::string column_text(int column) const;
    std::vector<std::uint8_t> column_blob(int column) const;
    std::optional<std::string> column_optional_text(int column) const;
    std::optional<std::int64_t> column_optional_int64(int column) const;

private:
    friend class Database;
    Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    bool bind_failed_ = false;
};

class Database {
public:
    // Opens or creates the file, read-write.
    static std::expected<std::unique_ptr<Database>, std::string> open(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::expected<void, std::string> set_busy_timeout(int milliseconds);
    // Executes a batch of statements separated by semicolons.
    std::expected<void, std::string> execute_batch(const std::string& sql);
    std::expected<Statement, std::string> prepare(const std::string& sql);
    // A statement prepared once and kept for the life of the connection; reset before it is handed out.
    std::expected<Statement*, std::string> cached(const std::string& sql);
    // One use of a cached statement that returns no rows: `bind` sets its parameters, it runs
    // to completion and is reset for the next use.
    std::expected<void, std::string> run(const std::string& sql, const std::function<void(Statement&)>& bind);

    std::int64_t last_insert_rowid() const;
    int changes() const;
    std::string last_error() const;

    // Every statement text executed through this connection, for tests that check what ran.
    void set_trace(std::vector<std::string>* sink);

private:
    struct OpenedTag {
        explicit OpenedTag() = default;
    };

public:
    Database(OpenedTag, sqlite3* db) : db_(db) {}

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, Statement, std::less<>> cache_;
};

}  // namespace remdex
