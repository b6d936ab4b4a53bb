#pragma once
// The server's own database file: one connection behind one mutex, shared by
// the feed and review stores. The schema is created or brought up to date on open.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "server/sqlite_db.h"

namespace server {

struct Storage {
    Database db;
    std::mutex mutex;

    explicit Storage(Database database) : db(std::move(database)) {}

    static std::expected<std::unique_ptr<Storage>, std::string> open(const std::filesystem::path& data_dir);
};

// Runs `body` inside BEGIN IMMEDIATE … COMMIT; a failure of `body` rolls back.
template <class T, class Body>
std::expected<T, std::string> in_transaction(Database& db, Body&& body) {
    if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
    std::expected<T, std::string> result = body();
    if (!result) {
        (void)db.exec("ROLLBACK");
        return result;
    }
    if (auto committed = db.exec("COMMIT"); !committed) {
        (void)db.exec("ROLLBACK");
        return std::unexpected(committed.error());
    }
    return result;
}

}  // namespace server
