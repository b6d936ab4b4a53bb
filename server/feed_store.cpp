#include "server/feed_store.h"

#include <sodium.h>

#include <array>
#include <vector>

#include "server/clock.h"

namespace server {

namespace {

using KeyHash = std::array<unsigned char, crypto_generichash_BYTES>;

bool is_lower_hex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

KeyHash hash_key(std::string_view key) {
    KeyHash out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                       nullptr, 0);
    return out;
}

bool same_hash(const KeyHash& expected, const std::string& stored) {
    if (stored.size() != expected.size()) return false;
    return sodium_memcmp(expected.data(), stored.data(), expected.size()) == 0;
}

struct FeedRow {
    std::string key_hash;
    std::int64_t updated_at = 0;
};

// Reads the feed's key hash and age; an expired feed is deleted and reads as absent.
std::expected<std::optional<FeedRow>, std::string> live_row(Database& db, std::string_view token, std::int64_t now) {
    auto select = db.prepare("SELECT key_hash, updated_at FROM feeds WHERE token = ?1");
    if (!select) return std::unexpected(select.error());
    select->bind(1, token);
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<FeedRow>{};
    FeedRow feed{select->column_text(0), select->column_int64(1)};
    select->reset();
    if (!feed_expired(feed.updated_at, now)) return std::optional<FeedRow>{std::move(feed)};

    auto erase = db.prepare("DELETE FROM feeds WHERE token = ?1");
    if (!erase) return std::unexpected(erase.error());
    erase->bind(1, token);
    if (auto done = erase->run(); !done) return std::unexpected(done.error());
    return std::optional<FeedRow>{};
}

}  // namespace

bool is_valid_token(std::string_view token) { return is_lower_hex(token, 32); }
bool is_valid_key(std::string_view key) { return is_lower_hex(key, 64); }

bool feed_expired(std::int64_t updated_at, std::int64_t now) {
    return now >= add_months(updated_at, kFeedLifetimeMonths);
}

std::expected<PutOutcome, std::string> FeedStore::put(std::string_view token, std::string_view key,
                                                      std::string_view body, std::int64_t now) {
    const KeyHash hash = hash_key(key);
    std::lock_guard lock(storage_.mutex);
    Database& db = storage_.db;
    return in_transaction<PutOutcome>(db, [&]() -> std::expected<PutOutcome, std::string> {
        auto existing = live_row(db, token, now);
        if (!existing) return std::unexpected(existing.error());
        if (*existing) {
            if (!same_hash(hash, (*existing)->key_hash)) return PutOutcome::wrong_key;
            auto update = db.prepare("UPDATE feeds SET body = ?2, updated_at = ?3 WHERE token = ?1");
            if (!update) return std::unexpected(update.error());
            update->bind(1, token).bind_blob(2, body).bind(3, now);
            if (auto done = update->run(); !done) return std::unexpected(done.error());
            return PutOutcome::updated;
        }
        auto insert = db.prepare(
            "INSERT INTO feeds (token, key_hash, body, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)");
        if (!insert) return std::unexpected(insert.error());
        insert->bind(1, token)
            .bind_blob(2, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()))
            .bind_blob(3, body)
            .bind(4, now);
        if (auto done = insert->run(); !done) return std::unexpected(done.error());
        return PutOutcome::created;
    });
}

std::expected<RemoveOutcome, std::string> FeedStore::remove(std::string_view token, std::string_view key,
                                                            std::int64_t now) {
    const KeyHash hash = hash_key(key);
    std::lock_guard lock(storage_.mutex);
    Database& db = storage_.db;
    return in_transaction<RemoveOutcome>(db, [&]() -> std::expected<RemoveOutcome, std::string> {
        auto existing = live_row(db, token, now);
        if (!existing) return std::unexpected(existing.error());
        if (!*existing) return RemoveOutcome::not_found;
        if (!same_hash(hash, (*existing)->key_hash)) return RemoveOutcome::wrong_key;
        auto erase = db.prepare("DELETE FROM feeds WHERE token = ?1");
        if (!erase) return std::unexpected(erase.error());
        erase->bind(1, token);
        if (auto done = erase->run(); !done) return std::unexpected(done.error());
        return RemoveOutcome::removed;
    });
}

std::expected<std::optional<std::string>, std::string> FeedStore::get(std::string_view token, std::int64_t now) {
    std::lock_guard lock(storage_.mutex);
    auto select = storage_.db.prepare("SELECT body, updated_at FROM feeds WHERE token = ?1");
    if (!select) return std::unexpected(select.error());
    select->bind(1, token);
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::string>{};
    if (feed_expired(select->column_int64(1), now)) {
        select->reset();
        auto erase = storage_.db.prepare("DELETE FROM feeds WHERE token = ?1");
        if (!erase) return std::unexpected(erase.error());
        erase->bind(1, token);
        if (auto done = erase->run(); !done) return std::unexpected(done.error());
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{select->column_text(0)};
}

std::expected<bool, std::string> FeedStore::exists(std::string_view token, std::int64_t now) {
    std::lock_guard lock(storage_.mutex);
    auto row = live_row(storage_.db, token, now);
    if (!row) return std::unexpected(row.error());
    return row->has_value();
}

std::expected<std::int64_t, std::string> FeedStore::purge(std::int64_t now) {
    std::lock_guard lock(storage_.mutex);
    // A feed expires when now >= updated_at + 6 months; with month lengths
    // varying, select by the exact rule rather than a fixed number of seconds.
    auto select = storage_.db.prepare("SELECT token, updated_at FROM feeds WHERE updated_at <= ?1");
    if (!select) return std::unexpected(select.error());
    // No month is shorter than 28 days, so six months are at least 181 days (and at most 184).
    select->bind(1, now - std::int64_t{181} * 86400);
    std::vector<std::string> expired;
    while (true) {
        auto row = select->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        if (feed_expired(select->column_int64(1), now)) expired.push_back(select->column_text(0));
    }
    select->reset();
    if (expired.empty()) return 0;

    auto erase = storage_.db.prepare("DELETE FROM feeds WHERE token = ?1");
    if (!erase) return std::unexpected(erase.error());
    return in_transaction<std::int64_t>(storage_.db, [&]() -> std::expected<std::int64_t, std::string> {
        for (const auto& token : expired) {
            erase->bind(1, token);
            if (auto done = erase->run(); !done) return std::unexpected(done.error());
        }
        return static_cast<std::int64_t>(expired.size());
    });
}

}  // namespace server
