#pragma once
// A piece of database work that lands whole or not at all, even when the process is killed in
// the middle. Nests: inside an open transaction it is a part of it, outside it is one.

#include <expected>
#include <string>

#include "core/lib/database.h"

namespace remdex {

class Savepoint {
public:
    // Check ok() before writing: opening fails on a broken connection.
    explicit Savepoint(Database& db);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    bool ok() const { return opened_.has_value(); }
    const std::string& error() const { return opened_.error(); }
    // Keeps what was written since the opening (written to disk when this is the outermost one).
    std::expected<void, std::string> keep();

private:
    Database& db_;
    std::expected<void, std::string> opened_;
    bool done_ = false;
};

}  // namespace remdex
