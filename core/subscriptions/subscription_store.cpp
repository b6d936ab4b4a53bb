#include "core/subscriptions/subscription_store.h"

#include "core/lib/savepoint.h"

namespace remdex {
namespace {

constexpr const char* columns =
    "SELECT id, name, url, theme, event_count, last_read, error, zone_error, etag, last_modified, body_hash,"
    " failures, next_try, held_count FROM subscriptions";

SubscriptionRow read_row(const Statement& q) {
    SubscriptionRow row;
    row.id = q.column_int64(0);
    row.name = q.column_text(1);
    row.url = q.column_optional_text(2);
    row.theme = q.column_text(3);
    row.event_count = q.column_int64(4);
    row.last_read = q.column_optional_text(5);
    row.error = q.column_optional_text(6);
    row.zone_error = q.column_optional_text(7);
    row.etag = q.column_optional_text(8);
    row.last_modified = q.column_optional_text(9);
    row.body_hash = q.column_optional_text(10);
    row.failures = q.column_int64(11);
    row.next_try = q.column_optional_text(12);
    row.held_count = q.column_optional_int64(13);
    return row;
}

std::expected<std::vector<SubscriptionRow>, std::string> rows_of(Statement& q) {
    std::vector<SubscriptionRow> rows;
    for (;;) {
        auto step = q.step();
        if (!step) return std::unexpected(step.error());
        if (!*step) return rows;
        rows.push_back(read_row(q));
    }
}

std::expected<std::optional<SubscriptionRow>, std::string> first_of(Statement& q) {
    auto rows = rows_of(q);
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<SubscriptionRow>();
    return std::optional<SubscriptionRow>(std::move(rows->front()));
}

}  // namespace

nlohmann::ordered_json subscription_json(const SubscriptionRow& row) {
    nlohmann::ordered_json json;
    json["id"] = row.id;
    json["name"] = row.name;
    json["url"] = row.url ? nlohmann::ordered_json(*row.url) : nlohmann::ordered_json(nullptr);
    json["themeId"] = row.theme;
    json["eventCount"] = row.event_count;
    json["lastRead"] = row.last_read ? nlohmann::ordered_json(*row.last_read) : nlohmann::ordered_json(nullptr);
    // A failed reading says so first; a good one may still name zones it could not find.
    const auto& error = row.error ? row.error : row.zone_error;
    json["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
    return json;
}

std::expected<std::vector<SubscriptionRow>, std::string> subscription_rows(Database& db) {
    auto q = db.prepare(std::string(columns) + " ORDER BY name COLLATE NOCASE, id");
    if (!q) return std::unexpected(q.error());
    return rows_of(*q);
}

std::expected<std::optional<SubscriptionRow>, std::string> subscription_row(Database& db, std::int64_t id) {
    auto q = db.prepare(std::string(columns) + " WHERE id = ?1");
    if (!q) return std::unexpected(q.error());
    q->bind(1, id);
    return first_of(*q);
}

std::expected<std::optional<SubscriptionRow>, std::string> imported_named(Database& db, const std::string& name) {
    auto q = db.prepare(std::string(columns) + " WHERE url IS NULL AND name = ?1 ORDER BY id LIMIT 1");
    if (!q) return std::unexpected(q.error());
    q->bind(1, name);
    return first_of(*q);
}

std::expected<std::int64_t, std::string> insert_subscription(Database& db, const std::string& name,
                                                             const std::optional<std::string>& url,
                                                             const std::string& theme, const std::string& now) {
    auto done = db.run("INSERT INTO subscriptions (name, url, theme, created_at) VALUES (?1, ?2, ?3, ?4)",
                       [&](Statement& q) { q.bind(1, name).bind(2, url).bind(3, theme).bind(4, now); });
    if (!done) return std::unexpected(done.error());
    return db.last_insert_rowid();
}

std::expected<void, std::string> replace_events(Database& db, std::int64_t id, const ReadCalendar& calendar,
                                                const ReadingMarks& marks) {
    Savepoint work(db);
    if (!work.ok()) return std::unexpected(work.error());
    if (auto done = db.run("DELETE FROM subscription_events WHERE subscription_id = ?1",
                           [&](Statement& q) { q.bind(1, id); });
        !done)
        return done;
    auto insert = db.prepare(
        "INSERT INTO subscription_events (subscription_id, uid, replaces, component, first_day, last_day)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) return std::unexpected(insert.error());
    for (const auto& event : calendar.events) {
        insert->reset();
        insert->bind(1, id).bind(2, event.uid).bind(3, event.replaces).bind(4, event.text).bind(5, event.first_day)
            .bind(6, event.last_day);
        if (auto done = insert->run(); !done) return done;
    }
    std::optional<std::string> zone_error;
    if (!calendar.unknown_zones.empty()) zone_error = unknown_zones_message(calendar.unknown_zones);
    if (auto done = db.run(
            "UPDATE subscriptions SET zones = ?2, version = lower(hex(randomblob(8))), event_count = ?3,"
            " etag = ?4, last_modified = ?5, body_hash = ?6, last_read = ?7, error = NULL, zone_error = ?8,"
            " failures = 0, next_try = NULL, held_count = NULL WHERE id = ?1",
            [&](Statement& q) {
                q.bind(1, id).bind(2, calendar.zones).bind(3, static_cast<std::int64_t>(calendar.event_count))
                    .bind(4, marks.etag).bind(5, marks.last_modified).bind(6, marks.body_hash).bind(7, marks.now)
                    .bind(8, zone_error);
            });
        !done)
        return done;
    return work.keep();
}

std::expected<void, std::string> mark_unchanged(Database& db, std::int64_t id, const ReadingMarks& marks) {
    return db.run(
        "UPDATE subscriptions SET last_read = ?2, error = NULL, failures = 0, next_try = NULL,"
        " etag = coalesce(?3, etag), last_modified = coalesce(?4, last_modified) WHERE id = ?1",
        [&](Statement& q) { q.bind(1, id).bind(2, marks.now).bind(3, marks.etag).bind(4, marks.last_modified); });
}

std::expected<void, std::string> mark_failed(Database& db, std::int64_t id, const std::string& error,
                                             std::int64_t failures, const std::string& next_try) {
    return db.run("UPDATE subscriptions SET error = ?2, failures = ?3, next_try = ?4 WHERE id = ?1",
                  [&](Statement& q) { q.bind(1, id).bind(2, error).bind(3, failures).bind(4, next_try); });
}

std::expected<void, std::string> mark_held(Database& db, std::int64_t id, std::int64_t count, const std::string& now) {
    (void)now;
    return db.run("UPDATE subscriptions SET held_count = ?2, error = NULL, failures = 0, next_try = NULL WHERE id = ?1",
                  [&](Statement& q) { q.bind(1, id).bind(2, count); });
}

std::expected<void, std::string> set_subscription_url(Database& db, std::int64_t id, const std::string& url) {
    return db.run("UPDATE subscriptions SET url = ?2 WHERE id = ?1", [&](Statement& q) { q.bind(1, id).bind(2, url); });
}

std::expected<void, std::string> set_subscription_theme(Database& db, std::int64_t id, const std::string& theme) {
    return db.run("UPDATE subscriptions SET theme = ?2 WHERE id = ?1",
                  [&](Statement& q) { q.bind(1, id).bind(2, theme); });
}

std::expected<void, std::string> delete_subscription(Database& db, std::int64_t id) {
    Savepoint work(db);
    if (!work.ok()) return std::unexpected(work.error());
    if (auto done = db.run("DELETE FROM subscription_events WHERE subscription_id = ?1",
                           [&](Statement& q) { q.bind(1, id); });
        !done)
        return done;
    if (auto done = db.run("DELETE FROM subscriptions WHERE id = ?1", [&](Statement& q) { q.bind(1, id); }); !done)
        return done;
    return work.keep();
}

std::expected<std::vector<CalendarVersion>, std::string> calendar_versions(Database& db) {
    auto q = db.prepare("SELECT id, version FROM subscriptions ORDER BY id");
    if (!q) return std::unexpected(q.error());
    std::vector<CalendarVersion> list;
    for (;;) {
        auto step = q->step();
        if (!step) return std::unexpected(step.error());
        if (!*step) return list;
        list.push_back({q->column_int64(0), q->column_text(1)});
    }
}

std::expected<StoredCalendar, std::string> stored_calendar(Database& db, const CalendarVersion& key) {
    StoredCalendar calendar;
    calendar.key = key;
    auto zones = db.prepare("SELECT zones FROM subscriptions WHERE id = ?1");
    if (!zones) return std::unexpected(zones.error());
    zones->bind(1, key.id);
    auto found = zones->step();
    if (!found) return std::unexpected(found.error());
    if (*found) calendar.zones = zones->column_text(0);
    auto q = db.prepare(
        "SELECT uid, replaces, component, first_day, last_day FROM subscription_events WHERE subscription_id = ?1"
        " ORDER BY id");
    if (!q) return std::unexpected(q.error());
    q->bind(1, key.id);
    for (;;) {
        auto step = q->step();
        if (!step) return std::unexpected(step.error());
        if (!*step) return calendar;
        calendar.events.push_back(
            {q->column_text(0), q->column_optional_text(1), q->column_text(2), q->column_text(3), q->column_optional_text(4)});
    }
}

}  // namespace remdex
