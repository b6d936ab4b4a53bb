/*
 * Chooses the storage backend from the database setting and holds the hashing and expiry rules
 * both backends share. An empty setting selects SQLite in the data folder, a PostgreSQL address
 * selects the other store, and anything else is an error.
 */
#include "server/store.h"

#include <sodium.h>

#include "server/clock.h"
#include "server/database_url.h"
#include "server/postgres_store.h"
#include "server/sqlite_store.h"

namespace server {

std::expected<std::unique_ptr<Store>, std::string> open_store(const std::filesystem::path& data_dir,
                                                              const std::string& database, std::size_t connections) {
    if (database.empty()) return SqliteStore::open(data_dir);
    if (!is_postgres_url(database)) return std::unexpected("--database: expected a postgresql:// address");
    return PostgresStore::open(database, connections);
}

KeyHash hash_key(std::string_view key) {
    KeyHash out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                       nullptr, 0);
    return out;
}

bool same_key(const KeyHash& expected, std::string_view stored) {
    // sodium_memcmp reads the same number of bytes from both sides, so a stored value of another
    // length must be turned away first.
    if (stored.size() != expected.size()) return false;
    return sodium_memcmp(expected.data(), stored.data(), expected.size()) == 0;
}

std::string content_etag(std::string_view body) {
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                       nullptr, 0);
    // 16 digest bytes give 32 digits, and sodium_bin2hex adds a terminating zero, hence 33; the
    // returned string leaves the zero out.
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex, sizeof digest * 2);
}

bool feed_expired(std::int64_t updated_at, std::int64_t now) {
    // The exact moment of expiry already counts as expired.
    return now >= add_months(updated_at, kFeedLifetimeMonths);
}

std::int64_t feed_expiry_candidates(std::int64_t now) {
    // No month is shorter than 28 days, so six months are at least 181 days.
    return now - std::int64_t{181} * 86400;
}

std::int64_t review_cutoff(std::int64_t now) {
    // received_at + 24 months <= now  ⇔  received_at <= now − 24 months (months clamped).
    return add_months(now, -kReviewLifetimeMonths);
}

}  // namespace server
