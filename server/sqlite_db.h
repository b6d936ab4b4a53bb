#pragma once
// A small SQLite wrapper for the server: one connection, prepared statements,
// errors as text. The sqlite3 types stay in the .cpp.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace server {

class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    // Parameters are numbered from 1, as SQLite does.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bind_blob(int index, std::string_view bytes);

    // true while a row is available, false once the statement is done.
    std::expected<bool, std::string> step();
    // Runs to completion and resets, for statements that return no rows.
    std::expected<void, std::string> run();
    void reset();

    int column_count() const;
    std::int64_t column_int64(int index) const;
    std::string column_text(int index) const;

private:
    friend class Database;
    struct Impl;
    explicit Statement(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class Database {
public:
    static std::expected<Database, std::string> open(const std::string& path);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();

    std::expected<Statement, std::string> prepare(std::string_view sql);
    // For fixed schema statements only; never for anything built from input.
    std::expected<void, std::string> exec(const char* sql);
    std::int64_t changes() const;

private:
    struct Impl;
    explicit Database(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
