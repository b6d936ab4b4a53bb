#pragma once
// One transaction around a store's body, for both stores' connections (any
// type whose exec(sql) answers an std::expected).

#include <exception>
#include <expected>
#include <string>

namespace server {

// Runs `body` between `begin` and COMMIT; rolls back when the body fails or
// throws, so the connection is never left inside a transaction.
template <class T, class Connection, class Body>
std::expected<T, std::string> in_transaction(Connection& connection, const char* begin, Body&& body) {
    if (auto begun = connection.exec(begin); !begun) return std::unexpected(begun.error());
    std::expected<T, std::string> result = [&] {
        try {
            return body();
        } catch (...) {
            (void)connection.exec("ROLLBACK");
            throw;
        }
    }();
    if (!result) {
        (void)connection.exec("ROLLBACK");
        return result;
    }
    if (auto committed = connection.exec("COMMIT"); !committed) {
        (void)connection.exec("ROLLBACK");
        return std::unexpected(committed.error());
    }
    return result;
}

}  // namespace server
