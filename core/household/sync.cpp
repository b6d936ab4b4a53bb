/*
 * Merges the other members' files into the local database, then publishes this computer's own
 * file. sync_household lists and sorts the member files, hands their parsed content to one Merge
 * inside a transaction, and after the commit reads the rows back, so the published file already
 * carries what was just taken in. Conflicts are settled per uid by comparing time stamps as text:
 * the later stamp wins, and a deletion wins over a change of the same moment. That works as long
 * as members write their stamps in one sortable form. A failed merge also rolls back what earlier
 * files brought in.
 */
#include "core/household/sync.h"

#include <algorithm>

#include "core/db/settings.h"
#include "core/household/device.h"
#include "core/household/household_file.h"
#include "core/household/membership.h"
#include "core/lib/dates.h"
#include "core/lib/outside_files.h"
#include "core/lib/unicode_text.h"

namespace remdex {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_themes = 60;
constexpr std::size_t min_uid_characters = 8;

// A uid travels into our database, the exported calendar and the published feed: it must
// be long enough to be unique and hold no control character (a line break would end its
// calendar line early).
bool acceptable_uid(const std::string& uid) {
    if (count_characters(uid) < min_uid_characters) return false;
    // Bytes are compared unsigned, so UTF-8 text passes: é is 0xC3 0xA9, and as signed values both
    // would be negative and count as below 0x20.
    return std::ranges::none_of(uid, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Dates in the one written form, so that every reader of the core sees the same day.
std::optional<std::string> canonical_date(const std::optional<std::string>& text) {
    // Nothing stays nothing, a readable date is rewritten, and text that read_date refuses is kept
    // as it came.
    if (!text) return text;
    auto date = read_date(*text);
    return date ? write_date(*date) : *text;
}

// Another member's file: "remdex-*.json", not a cloud client's conflict copy, not our own.
bool is_member_file(const std::string& name, const std::string& own_name) {
    return name.starts_with("remdex-") && name.ends_with(".json") && name.find("conflict") == std::string::npos &&
           name != own_name;
}

// A member file far past any real household (ten thousand items take a few MiB) is not read:
// the folder is written by other computers, and a file there must not exhaust our memory.
constexpr std::size_t member_file_max_octets = 32u << 20;

// Applies member files one after another to the database and counts the changes in the caller's
// SyncResult. It opens no transaction itself: an error stops the current file halfway, and the
// caller must roll back. Both references must outlive the object.
class Merge {
public:
    Merge(Database& db, SyncResult& result) : db_(db), result_(result) {}

    std::expected<void, std::string> file(const FileContent& content) {
        // Deletions go in before the same file's deadlines, so that deadline() compares them with
        // the tombstones already updated.
        for (const auto& tomb : content.tombstones)
            if (auto done = tombstone(tomb); !done) return done;
        for (const auto& item : content.deadlines)
            if (auto done = deadline(item); !done) return done;
        return themes(content.themes);
    }

private:
    struct Local {
        std::int64_t id;
        std::string updated_at;
    };

    std::expected<std::optional<Local>, std::string> local_deadline(const std::string& uid) {
        // Three outcomes: an error, an empty value when no row has this uid, or the row. The
        // statement is cached and shared between calls, so the values are copied out before it is
        // reset for the next uid.
        auto query = db_.cached("SELECT id, updated_at FROM deadlines WHERE uid = ?1");
        if (!query) return std::unexpected(query.error());
        (*query)->bind(1, uid);
        auto row = (*query)->step();
        if (!row) return std::unexpected(row.error());
        std::optional<Local> local;
        if (*row) local = Local{(*query)->column_int64(0), (*query)->column_text(1)};
        (*query)->reset();
        return local;
    }

    std::expected<std::optional<std::string>, std::string> local_tombstone(const std::string& uid) {
        auto query = db_.cached("SELECT deleted_at FROM tombstones WHERE uid = ?1");
        if (!query) return std::unexpected(query.error());
        (*query)->bind(1, uid);
        auto row = (*query)->step();
        if (!row) return std::unexpected(row.error());
        std::optional<std::string> deleted_at;
        if (*row) deleted_at = (*query)->column_text(0);
        (*query)->reset();
        return deleted_at;
    }

    // Binds the values to ?1, ?2 and so on; the comma fold runs left to right, which keeps index
    // in step with the arguments.
    std::expected<void, std::string> execute(const char* sql, const auto&... values) {
        return db_.run(sql, [&](Statement& s) {
            int index = 0;
            (s.bind(++index, values), ...);
        });
    }

    std::expected<void, std::string> tombstone(const Tomb& tomb) {
        if (!acceptable_uid(tomb.uid)) return {};
        auto local = local_deadline(tomb.uid);
        if (!local) return std::unexpected(local.error());
        // Changed here after it was deleted there: the change wins, the deletion is not kept.
        if (*local && (*local)->updated_at > tomb.deleted_at) return {};
        // A stamp equal to the deletion's gets here as well: a local change at 10:00 falls to a
        // deletion at 10:00, one at 10:01 survives.
        if (*local) {
            const std::int64_t id = (*local)->id;
            for (const char* sql : {"DELETE FROM attachments WHERE deadline_id = ?1",
                                    "DELETE FROM notified WHERE deadline_id = ?1", "DELETE FROM deadlines WHERE id = ?1"})
                if (auto done = execute(sql, id); !done) return done;
            ++result_.deleted;
        }
        // The tombstone is recorded even when no such deadline is held here. It then keeps an
        // older copy in another member's file from being added, and travels on in our own file. On
        // a repeat the later deletion time is kept.
        return execute(
            "INSERT INTO tombstones (uid, deleted_at) VALUES (?1, ?2)"
            " ON CONFLICT(uid) DO UPDATE SET deleted_at = max(deleted_at, excluded.deleted_at)",
            tomb.uid, tomb.deleted_at);
    }

    // Parameters 2 to 19 of the insert and the overwrite.
    static void bind_columns(Statement& s, const Item& item) {
        // Fills ?2 to ?20, the same slots in both statements; ?1 is left to the caller, being the
        // uid for the insert and the row id for the overwrite. A column added to one statement
        // must get the same number in the other.
        s.bind(2, item.kind).bind(3, item.title).bind(4, item.category).bind(5, item.due_date);
        s.bind(6, item.due_time).bind(7, item.start_date).bind(8, item.recurrence_months);
        s.bind(9, reminders_to_text(item.reminders)).bind(10, item.hint).bind(11, item.notes).bind(12, item.amount);
        s.bind(13, item.status).bind(14, item.completed_at);
        if (item.checklist.empty())
            s.bind(15, std::nullopt);
        else
            s.bind(15, checklist_to_text(item.checklist));
        s.bind(16, item.updated_at).bind(17, item.end_date).bind(18, item.theme).bind(19, item.repeat_weeks);
        // The column gets an explicit rule even when the file names none; item_of leaves the
        // default out again on the way back.
        s.bind(20, std::string(renews_from_done(item.renew_from) ? renew_from_done : renew_from_due));
    }

    // Takes one deadline from a member file: refused if a deletion here is as recent, inserted if
    // the uid is unknown, written over the local row if newer, and otherwise ignored.
    std::expected<void, std::string> deadline(const Item& given) {
        if (!acceptable_uid(given.uid)) return {};
        Item item = given;
        item.due_date = canonical_date(item.due_date).value_or(item.due_date);
        item.start_date = canonical_date(item.start_date);
        item.end_date = canonical_date(item.end_date);
        auto deleted_at = local_tombstone(item.uid);
        if (!deleted_at) return std::unexpected(deleted_at.error());
        if (*deleted_at && **deleted_at >= item.updated_at) return {};  // a deletion wins a tie

        auto local = local_deadline(item.uid);
        if (!local) return std::unexpected(local.error());
        if (!*local) {
            // ?16 stands twice because an Item has no creation time: created_at starts as the
            // update time.
            auto inserted = db_.run(
                "INSERT INTO deadlines (uid, kind, title, category, due_date, due_time, start_date, recurrence_months,"
                " reminders, hint, notes, amount, status, completed_at, checklist, created_at, updated_at, end_date,"
                " theme, repeat_weeks, renew_from) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14,"
                " ?15, ?16, ?16, ?17, ?18, ?19, ?20)",
                [&](Statement& s) {
                    s.bind(1, item.uid);
                    bind_columns(s, item);
                });
            if (!inserted) return inserted;
            // Any tombstone still held is older than the item, or the check above would have
            // returned. Left in place, our file would list the uid both as a deadline and as
            // deleted.
            if (auto done = execute("DELETE FROM tombstones WHERE uid = ?1", item.uid); !done) return done;
            ++result_.added;
            return {};
        }
        // Only a strictly newer stamp overwrites. The local row takes over the sender's stamp, so
        // reading the same file again changes nothing and is not counted.
        if (!(item.updated_at > (*local)->updated_at)) return {};
        auto updated = db_.run(
            "UPDATE deadlines SET kind = ?2, title = ?3, category = ?4, due_date = ?5, due_time = ?6, start_date = ?7,"
            " recurrence_months = ?8, reminders = ?9, hint = ?10, notes = ?11, amount = ?12, status = ?13,"
            " completed_at = ?14, checklist = ?15, updated_at = ?16, end_date = ?17, theme = ?18, repeat_weeks = ?19,"
            " renew_from = ?20 WHERE id = ?1",
            [&](Statement& s) {
                s.bind(1, (*local)->id);
                bind_columns(s, item);
            });
        if (!updated) return updated;
        ++result_.updated;
        return {};
    }

    // Adds the themes whose id is not yet known and leaves ours untouched, even if theirs differ
    // under the same id.
    std::expected<void, std::string> themes(const ordered_json& theirs) {
        ordered_json ours = local_themes(db_);
        bool appended = false;
        for (const auto& theme : theirs) {
            // The cap counts what is already held: with 58 themes here and 5 new ones there, the
            // first 2 are added and the loop stops at 60.
            if (ours.size() >= max_themes) break;
            if (!theme.is_object()) continue;
            auto id = theme.find("id");
            if (id == theme.end() || !id->is_string()) continue;
            // The search runs over ours as it grows, so an id that appears twice in their list is
            // added once.
            bool known = std::any_of(ours.begin(), ours.end(), [&](const ordered_json& mine) {
                if (!mine.is_object()) return false;
                auto my_id = mine.find("id");
                return my_id != mine.end() && *my_id == *id;
            });
            if (known) continue;
            ours.push_back(theme);
            appended = true;
        }
        if (!appended) return {};
        return put_setting(db_, "themes", ours.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    }

public:
    // The agenda themes kept for the interface; missing or unreadable counts as none.
    static ordered_json local_themes(Database& db) {
        auto text = get_setting(db, "themes");
        if (!text) return ordered_json::array();
        auto parsed = ordered_json::parse(*text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_array()) return ordered_json::array();
        return parsed;
    }

private:
    Database& db_;
    SyncResult& result_;
};

// The shared part of a deadline as the household file carries it.
Item item_of(Deadline d) {
    Item item;
    item.uid = std::move(d.uid);
    item.kind = std::move(d.kind);
    item.title = std::move(d.title);
    item.category = std::move(d.category);
    item.due_date = std::move(d.due_date);
    item.due_time = std::move(d.due_time);
    item.start_date = std::move(d.start_date);
    item.recurrence_months = d.recurrence_months;
    item.reminders = std::move(d.reminders);
    item.hint = std::move(d.hint);
    item.notes = std::move(d.notes);
    item.amount = d.amount;
    item.status = std::move(d.status);
    item.completed_at = std::move(d.completed_at);
    item.checklist = std::move(d.checklist);
    item.updated_at = std::move(d.updated_at);
    item.end_date = std::move(d.end_date);
    item.theme = std::move(d.theme);
    item.repeat_weeks = d.repeat_weeks;
    // Only the rule that differs from the default is written, so files of members who never chose it
    // stay byte for byte what they were (their fingerprints do not move).
    if (renews_from_done(d.renew_from)) item.renew_from = renew_from_done;
    return item;
}

std::expected<std::vector<Item>, std::string> local_items(Database& db) {
    // Sorting by uid gives the fingerprint a stable order, whatever order the rows were stored in.
    // Rows without a uid cannot be matched between members and stay out of the file.
    auto query = db.prepare(std::string(deadline_columns) + "FROM deadlines WHERE uid IS NOT NULL ORDER BY uid");
    if (!query) return std::unexpected(query.error());
    std::vector<Item> items;
    for (;;) {
        auto row = query->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        items.push_back(item_of(read_deadline_row(*query)));
    }
    return items;
}

std::expected<std::vector<Tomb>, std::string> local_tombstones(Database& db) {
    auto query = db.prepare("SELECT uid, deleted_at FROM tombstones ORDER BY uid");
    if (!query) return std::unexpected(query.error());
    std::vector<Tomb> tombs;
    for (;;) {
        auto row = query->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        tombs.push_back({query->column_text(0), query->column_text(1)});
    }
    return tombs;
}

}  // namespace

nlohmann::ordered_json to_json(const SyncResult& r) {
    nlohmann::ordered_json j;
    j["added"] = r.added;
    j["updated"] = r.updated;
    j["deleted"] = r.deleted;
    return j;
}

std::expected<SyncResult, std::string> sync_household(AppState& state, Database& db) {
    SyncResult result;
    auto setting = get_setting(db, "household_dir");
    if (!setting) return result;
    const fs::path folder(*setting);
    std::error_code error;
    if (!fs::is_directory(folder, error)) return result;  // not chosen here, or a drive not mounted

    const std::string own_name = member_file_name(this_device_id(state));
    const fs::path own_file = folder / own_name;

    const std::string unreachable = "Dossier du foyer inaccessible : ";
    std::vector<fs::path> member_files;
    fs::directory_iterator entry(folder, error);
    if (error) return std::unexpected(unreachable + error.message());
    for (; entry != fs::directory_iterator(); entry.increment(error)) {
        if (error) return std::unexpected(unreachable + error.message());
        if (is_member_file(entry->path().filename().string(), own_name)) member_files.push_back(entry->path());
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop, so the
    // error has to be checked once more here.
    if (error) return std::unexpected(unreachable + error.message());
    // Directory order is unspecified. Sorting makes the merge order repeatable, which decides the
    // order of member names and which new themes fit under the cap.
    std::sort(member_files.begin(), member_files.end());

    if (auto begun = db.execute_batch("BEGIN"); !begun) return std::unexpected(begun.error());
    Merge merge(db, result);
    for (const auto& path : member_files) {
        // Unreadable or foreign files are skipped; a half-synced one is read again next time.
        // Unreadable covers a link, a FIFO and an oversized file: none of them is a member's.
        auto text = read_regular_file(path, member_file_max_octets);
        if (!text) continue;
        auto content = parse_household_file(*text);
        if (!content || content->app != household_app) continue;
        result.members.push_back(content->device_name);
        if (auto merged = merge.file(*content); !merged) {
            (void)db.execute_batch("ROLLBACK");
            return std::unexpected(merged.error());
        }
    }
    if (auto committed = db.execute_batch("COMMIT"); !committed) {
        (void)db.execute_batch("ROLLBACK");
        return std::unexpected(committed.error());
    }

    auto items = local_items(db);
    if (!items) return std::unexpected(items.error());
    auto tombs = local_tombstones(db);
    if (!tombs) return std::unexpected(tombs.error());
    ordered_json themes = Merge::local_themes(db);
    const std::string fingerprint = content_fingerprint(*items, *tombs, themes);

    // A file deleted by hand is written again even when the content did not change.
    if (get_setting(db, "household_hash") != fingerprint || !fs::exists(own_file, error)) {
        FileContent content;
        content.app = household_app;
        content.version = 1;
        content.device = this_device_id(state);
        content.device_name = state.platform().device_name();
        content.exported_at = state.now_text();
        content.deadlines = std::move(*items);
        content.tombstones = std::move(*tombs);
        content.themes = std::move(themes);
        if (auto written = replace_file(own_file, household_file_text(content)); !written)
            return std::unexpected("Écriture impossible dans le dossier du foyer : " + written.error());
        // Stored after the file is written: if the write fails, the old fingerprint remains and
        // the next pass tries again.
        if (auto stored = put_setting(db, "household_hash", fingerprint); !stored)
            return std::unexpected(stored.error());
    }

    if (auto stored = put_setting(db, "household_last_sync", state.now_text()); !stored)
        return std::unexpected(stored.error());
    // The list is replaced as a whole, so a member whose file is gone or was skipped drops out of
    // it.
    if (auto stored = put_setting(db, "household_members", nlohmann::json(result.members).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); !stored)
        return std::unexpected(stored.error());
    return result;
}

}  // namespace remdex
