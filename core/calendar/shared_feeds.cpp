/*
 * Keeps calendars of chosen themes that are published to a server as separate feeds, one row of
 * shared_feeds each. Creating or changing a feed writes its row under the database lock, lets the
 * lock go, uploads, then reads the row again so that the answer carries the upload's outcome. An
 * upload builds the calendar text from the database, hashes it to see whether sending is needed,
 * and stores the result in the row. Uploading and deleting the same feed take turns at a gate
 * keyed by its token. The gate is taken while the database lock is not held, and the lock is taken
 * again inside it.
 */
#include "core/calendar/shared_feeds.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "core/calendar/ics.h"
#include "core/calendar/publication.h"
#include "core/db/settings.h"
#include "core/lib/unicode_text.h"

namespace remdex {
namespace {

using ordered_json = nlohmann::ordered_json;

// One stored feed. The last three stay apart from the user's choices: hash and last_upload
// describe the last copy that reached the server, and error is cleared by the next successful
// upload.
struct SharedFeedRow {
    std::int64_t id = 0;
    std::string name;
    std::vector<std::string> themes;
    FeedCredentials feed;
    std::optional<std::string> hash, last_upload, error;
};

// The order of these columns is the order of the indexes in read_row, so change both together. The
// text ends after the table name because each reader appends its own ORDER BY or WHERE.
constexpr const char* row_columns = "SELECT id, name, themes, token, write_key, content_hash, last_upload, error"
                                    " FROM shared_feeds";

// Tolerant reading of a JSON array: parsing with exceptions off gives a discarded value for bad
// text, which is not an array and so yields an empty list. Items that are not texts are dropped:
// ["a", 3, "b"] gives a and b.
std::vector<std::string> text_list(const std::string& stored) {
    std::vector<std::string> list;
    auto parsed = nlohmann::json::parse(stored, nullptr, false);
    if (!parsed.is_array()) return list;
    for (const auto& item : parsed)
        if (item.is_string()) list.push_back(item.get<std::string>());
    return list;
}

// Valid only right after a step that answered with a row.
SharedFeedRow read_row(const Statement& query) {
    SharedFeedRow row;
    row.id = query.column_int64(0);
    row.name = query.column_text(1);
    row.themes = text_list(query.column_text(2));
    // Token first, then key. Both are texts, so a swap would still compile.
    row.feed = {query.column_text(3), query.column_text(4)};
    row.hash = query.column_optional_text(5);
    row.last_upload = query.column_optional_text(6);
    row.error = query.column_optional_text(7);
    return row;
}

std::expected<std::vector<SharedFeedRow>, std::string> read_rows(Database& db) {
    auto query = db.prepare(std::string(row_columns) + " ORDER BY id");
    if (!query) return std::unexpected(query.error());
    std::vector<SharedFeedRow> rows;
    for (;;) {
        // A step has three outcomes: an error, false at the end of the rows, or true with a row
        // ready to read.
        auto row = query->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return rows;
        rows.push_back(read_row(*query));
    }
}

// A missing id is an empty optional, not an error, because callers treat it differently: feed_json
// reports an unknown feed, delete_shared_feed succeeds and upload_shared_feed answers false.
std::expected<std::optional<SharedFeedRow>, std::string> read_one(Database& db, std::int64_t id) {
    auto query = db.prepare(std::string(row_columns) + " WHERE id = ?1");
    if (!query) return std::unexpected(query.error());
    query->bind(1, id);
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<SharedFeedRow>();
    return read_row(*query);
}

// Ids of the themes the user has, from the setting the interface keeps them in.
std::set<std::string> existing_themes(Database& db) {
    std::set<std::string> ids;
    auto stored = get_setting(db, "themes");
    if (!stored) return ids;
    auto parsed = nlohmann::json::parse(*stored, nullptr, false);
    if (!parsed.is_array()) return ids;
    for (const auto& theme : parsed)
        if (theme.is_object() && theme.contains("id") && theme["id"].is_string())
            ids.insert(theme["id"].get<std::string>());
    return ids;
}

// The wanted themes that exist, each once, in the order given.
std::vector<std::string> kept_themes(const std::vector<std::string>& wanted, const std::set<std::string>& existing) {
    // With wanted b, a, b, x and existing a, b the result is b, a: the repeat and the unknown x
    // go, and the order stays.
    std::vector<std::string> kept;
    for (const auto& id : wanted)
        if (existing.contains(id) && std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
    return kept;
}

// Writes the JSON array form that text_list reads back. An id without a row changes nothing and is
// not reported.
std::expected<void, std::string> store_themes(Database& db, std::int64_t id, const std::vector<std::string>& themes) {
    auto update = db.prepare("UPDATE shared_feeds SET themes = ?1 WHERE id = ?2");
    if (!update) return std::unexpected(update.error());
    update->bind(1, nlohmann::json(themes).dump()).bind(2, id);
    return update->run();
}

// A removed theme leaves the feeds that showed it; its items keep its id but belong to nothing.
std::expected<void, std::string> forget_removed_themes(Database& db, SharedFeedRow& row) {
    auto kept = kept_themes(row.themes, existing_themes(db));
    // Comparing the whole lists avoids a write in the usual case where nothing was removed.
    if (kept == row.themes) return {};
    // The row in memory changes before the write, so a caller that goes on after a failed write
    // still works with the shortened list.
    row.themes = std::move(kept);
    return store_themes(db, row.id, row.themes);
}

// An absent value becomes an explicit null, so the member is present in the answer either way.
ordered_json optional_text(const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The write key is left out of the answer; the token takes part only through the address built
// from it.
ordered_json to_json(const SharedFeedRow& row, const Config& config) {
    std::string url = feed_public_url(config, row.feed.token);
    ordered_json feed;
    feed["id"] = row.id;
    feed["name"] = row.name;
    feed["themeIds"] = row.themes;
    feed["url"] = url;
    feed["webcal"] = feed_webcal_url(url);
    feed["lastUpload"] = optional_text(row.last_upload);
    feed["error"] = optional_text(row.error);
    return feed;
}

struct Choice {
    std::string name;
    std::vector<std::string> themes;
};

// Shared by creation and update so both apply the same rules. The name is checked before the
// themes, so an empty name is the fault reported when both are wrong. Themes that no longer exist
// are dropped silently, and only an empty remainder is refused.
std::expected<Choice, std::string> read_choice(Database& db, const std::string& name, const nlohmann::json& theme_ids) {
    std::string_view trimmed = trim_white_space(name);
    if (trimmed.empty()) return std::unexpected(std::string(shared_feed_unnamed_message));
    std::vector<std::string> wanted;
    for (const auto& id : theme_ids)
        if (id.is_string()) wanted.push_back(id.get<std::string>());
    auto themes = kept_themes(wanted, existing_themes(db));
    if (themes.empty()) return std::unexpected(std::string(shared_feed_no_theme_message));
    // A long name is shortened, not refused: 75 characters after trimming are stored as the first
    // 60. The trimmed view points into the caller's name, so the text is copied here.
    return Choice{std::string(first_characters(trimmed, shared_feed_name_max_characters)), std::move(themes)};
}

// Takes the database lock itself, so callers must have released theirs.
std::expected<ordered_json, std::string> feed_json(AppState& state, std::int64_t id) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    auto row = read_one(guard->db(), id);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(std::string(shared_feed_unknown_message));
    return to_json(**row, state.config());
}

// The id alone would not do: SQLite may give a deleted row's id to a later insert when the table
// lacks AUTOINCREMENT. Comparing token and key tells a new feed under an old id from the one first
// read.
bool same_feed(const std::optional<SharedFeedRow>& row, const FeedCredentials& feed) {
    return row && row->feed.token == feed.token && row->feed.key == feed.key;
}

}  // namespace

// Looks at types only. An empty array passes here and is refused later by read_choice, with its
// own message.
std::expected<void, std::string> check_theme_ids(const nlohmann::json& value) {
    for (const auto& id : value)
        if (!id.is_string()) return std::unexpected(std::string("themeIds: un texte attendu"));
    return {};
}

std::expected<ordered_json, std::string> list_shared_feeds(AppState& state) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    auto rows = read_rows(guard->db());
    if (!rows) return std::unexpected(rows.error());
    ordered_json list = ordered_json::array();
    for (auto& row : *rows) {
        (void)forget_removed_themes(guard->db(), row);  // shown without them even when the write fails
        list.push_back(to_json(row, state.config()));
    }
    return list;
}

std::expected<ordered_json, std::string> create_shared_feed(AppState& state, const std::string& name,
                                                            const nlohmann::json& theme_ids) {
    std::int64_t id = 0;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        Database& db = guard->db();
        auto choice = read_choice(db, name, theme_ids);
        if (!choice) return std::unexpected(choice.error());
        // Drawn and inserted under one lock, so no other holder of the lock can add a feed in
        // between.
        auto drawn = draw_feed_credentials(db);
        if (!drawn) return std::unexpected(drawn.error());
        auto insert = db.prepare(
            "INSERT INTO shared_feeds (name, themes, token, write_key, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
        if (!insert) return std::unexpected(insert.error());
        insert->bind(1, choice->name)
            .bind(2, nlohmann::json(choice->themes).dump())
            .bind(3, drawn->token)
            .bind(4, drawn->key)
            .bind(5, state.now_text());
        if (auto done = insert->run(); !done) return std::unexpected(done.error());
        // Must be read before the lock is released, since another insert on the same connection
        // would replace the value.
        id = db.last_insert_rowid();
    }
    (void)upload_shared_feed(state, id, true);  // a failure is kept with the feed and shown
    return feed_json(state, id);
}

std::expected<ordered_json, std::string> update_shared_feed(AppState& state, std::int64_t id, const std::string& name,
                                                            const nlohmann::json& theme_ids) {
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        Database& db = guard->db();
        auto choice = read_choice(db, name, theme_ids);
        if (!choice) return std::unexpected(choice.error());
        // Token and key are not touched, so the address already given out keeps working after a
        // rename or a change of themes.
        auto update = db.prepare("UPDATE shared_feeds SET name = ?1, themes = ?2 WHERE id = ?3");
        if (!update) return std::unexpected(update.error());
        update->bind(1, choice->name).bind(2, nlohmann::json(choice->themes).dump()).bind(3, id);
        if (auto done = update->run(); !done) return std::unexpected(done.error());
        // SQLite counts matched rows even when the new values equal the old ones, so zero means
        // the id is unknown and not that nothing changed.
        if (db.changes() == 0) return std::unexpected(std::string(shared_feed_unknown_message));
    }
    (void)upload_shared_feed(state, id, false);
    return feed_json(state, id);
}

std::expected<void, std::string> delete_shared_feed(AppState& state, std::int64_t id) {
    std::optional<SharedFeedRow> row;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        auto read = read_one(guard->db(), id);
        if (!read) return std::unexpected(read.error());
        row = std::move(*read);
    }
    if (!row) return {};  // already stopped
    // Held until the function returns, so it covers both the server's copy and the row. An upload
    // waiting at the gate then finds the row gone and does not publish the feed again.
    FeedGate gate(row->feed.token);
    // The server goes first: if it fails, the row and its write key are still there for another
    // try.
    if (auto removed = delete_feed_on_server(state.config(), row->feed); !removed) return removed;
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    auto remove = guard->db().prepare("DELETE FROM shared_feeds WHERE id = ?1 AND token = ?2");
    if (!remove) return std::unexpected(remove.error());
    remove->bind(1, id).bind(2, row->feed.token);
    return remove->run();
}

// The row is read twice. The first read only yields the token that names the gate; the second,
// made once the gate is passed, supplies what is published, since the feed may have been renamed,
// changed or deleted during the wait.
std::expected<bool, std::string> upload_shared_feed(AppState& state, std::int64_t id, bool force) {
    FeedCredentials feed;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        auto row = read_one(guard->db(), id);
        if (!row) return std::unexpected(row.error());
        if (!*row) return false;
        feed = (*row)->feed;
    }
    // Taken with the database lock released, because the wait can last as long as another upload's
    // network exchange.
    FeedGate gate(feed.token);

    std::string document, hash;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        Database& db = guard->db();
        auto row = read_one(db, id);
        if (!row) return std::unexpected(row.error());
        // Stopped while this upload waited at the gate.
        if (!same_feed(*row, feed)) return false;
        if (auto pruned = forget_removed_themes(db, **row); !pruned) return std::unexpected(pruned.error());
        auto built = build_shared_ics(db, (*row)->name, (*row)->themes,
                                      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        if (!built) return std::unexpected(built.error());
        document = std::move(*built);
        // Computed before the text is moved into put_feed, and stored only once the upload has
        // succeeded.
        hash = feed_content_hash(document);
        if (!force && feed_upload_skippable((*row)->last_upload, (*row)->hash, hash, state.clock().now())) return false;
    }

    // Sent without the database lock, so the rest of the application can use the database
    // meanwhile. The gate still keeps other uploads of this feed out.
    auto sent = put_feed(state.config(), feed, std::move(document));

    auto guard = state.lock_db();
    // When both the upload and the lock fail, the upload's error is the one reported.
    if (!guard) return sent ? std::expected<bool, std::string>(std::unexpected(guard.error()))
                            : std::expected<bool, std::string>(std::unexpected(sent.error()));
    // A failure writes only the error and leaves the hash and time of the last copy that arrived.
    // The token condition keeps the outcome out of a different feed that has taken the same id.
    // Parameters 1 and 2 mean the same in both texts, while 3 is the hash or the error.
    auto store = guard->db().prepare(
        sent ? "UPDATE shared_feeds SET content_hash = ?3, last_upload = ?4, error = NULL WHERE id = ?1 AND token = ?2"
             : "UPDATE shared_feeds SET error = ?3 WHERE id = ?1 AND token = ?2");
    if (!store) return std::unexpected(store.error());
    store->bind(1, id).bind(2, feed.token);
    if (sent)
        store->bind(3, hash).bind(4, state.now_text());
    else
        store->bind(3, sent.error());
    auto stored = store->run();
    // The upload's error comes before a failure to store it.
    if (!sent) return std::unexpected(sent.error());
    if (!stored) return std::unexpected(stored.error());
    return true;
}

// Only ids are collected under the lock, which is released before the loop because each upload
// takes the gate and the lock itself. A feed deleted in the meantime just answers false, and one
// failure does not stop the others.
void upload_shared_feeds(AppState& state) {
    std::vector<std::int64_t> ids;
    {
        auto guard = state.lock_db();
        if (!guard) return;
        auto rows = read_rows(guard->db());
        if (!rows) return;
        for (const auto& row : *rows) ids.push_back(row.id);
    }
    for (auto id : ids) (void)upload_shared_feed(state, id, false);
}

}  // namespace remdex
