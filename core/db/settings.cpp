/*
 * Reads and writes the settings table as pairs of strings. Each function takes a cached statement,
 * binds its values, runs it and resets it, so that the next caller gets it ready for new values.
 * Reading a single key hides database errors, while the other functions pass them on as text.
 */
#include "core/db/settings.h"

namespace remdex {

std::optional<std::string> get_setting(Database& db, const std::string& key) {
    auto statement = db.cached("SELECT value FROM settings WHERE key = ?1");
    if (!statement) return std::nullopt;
    Statement& query = **statement;
    query.bind(1, key);
    auto row = query.step();
    std::optional<std::string> value;
    // The row is copied into the result before the reset, since its columns can no longer be read
    // afterwards. A stored empty string still counts as a value.
    if (row && *row) value = query.column_text(0);
    query.reset();
    return value;
}

std::expected<void, std::string> put_setting(Database& db, const std::string& key, const std::string& value) {
    // Inserts or overwrites in one statement: key is the primary key, so a second write of the
    // same key lands in the update branch, where excluded.value is the new value.
    auto statement = db.cached(
        "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!statement) return std::unexpected(statement.error());
    Statement& insert = **statement;
    insert.bind(1, key).bind(2, value);
    // The outcome is kept aside so that the statement is reset after a failure as well as a
    // success.
    auto done = insert.run();
    insert.reset();
    return done;
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> all_settings(Database& db) {
    // Without an ORDER BY, the order of the pairs is not guaranteed.
    auto statement = db.cached("SELECT key, value FROM settings");
    if (!statement) return std::unexpected(statement.error());
    Statement& query = **statement;
    std::vector<std::pair<std::string, std::string>> result;
    for (;;) {
        auto row = query.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        result.emplace_back(query.column_text(0), query.column_text(1));
    }
    query.reset();
    return result;
}

std::expected<void, std::string> delete_setting(Database& db, const std::string& key) {
    auto statement = db.cached("DELETE FROM settings WHERE key = ?1");
    if (!statement) return std::unexpected(statement.error());
    (*statement)->bind(1, key);
    auto done = (*statement)->run();
    (*statement)->reset();
    return done;
}

}  // namespace remdex
