#include "core/household/sync.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/db/settings.h"
#include "core/household/device.h"
#include "core/household/folder_entries.h"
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

// A member file far past any real household (ten thousand items take a few MiB) is not read:
// the folder is written by other computers, and a file there must not exhaust our memory.
constexpr std::size_t member_file_max_octets = 32u << 20;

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

// One version of an item as text, the same on every computer for the same version: what
// decides between two versions that carry the same stamp.
std::string version_text(const Item& item) {
    return to_json(item).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Each local item's version text by uid, kept as the merge changes them.
using Versions = std::unordered_map<std::string, std::string>;

class Merge {
public:
    Merge(Database& db, SyncResult& result, Versions versions)
        : db_(db), result_(result), versions_(std::move(versions)) {}

    // Whether anything here changed, tombstones and themes included, which the counts leave out.
    bool changed() const { return changed_ || changed_anything(result_); }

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

    std::expected<std::optional<Item>, std::string> local_item(const std::string& uid) {
        auto query = db_.cached(std::string(deadline_columns) + "FROM deadlines WHERE uid = ?1");
        if (!query) return std::unexpected(query.error());
        Statement& statement = **query;
        statement.bind(1, uid);
        auto row = statement.step();
        std::optional<Item> item;
        if (row && *row) item = item_of(read_deadline_row(statement));
        statement.reset();
        if (!row) return std::unexpected(row.error());
        return item;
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
        if (*local) {
            const std::int64_t id = (*local)->id;
            for (const char* sql : {"DELETE FROM attachments WHERE deadline_id = ?1",
                                    "DELETE FROM notified WHERE deadline_id = ?1", "DELETE FROM deadlines WHERE id = ?1"})
                if (auto done = execute(sql, id); !done) return done;
            ++result_.deleted;
            versions_.erase(tomb.uid);
        }
        auto known = local_tombstone(tomb.uid);
        if (!known) return std::unexpected(known.error());
        if (!*known || **known < tomb.deleted_at) changed_ = true;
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
            if (auto done = execute("DELETE FROM tombstones WHERE uid = ?1", item.uid); !done) return done;
            ++result_.added;
            versions_[item.uid] = version_text(item);
            return {};
        }
        if (item.updated_at < (*local)->updated_at) return {};
        std::string text = version_text(item);
        if (item.updated_at == (*local)->updated_at) {
            // Two versions with one stamp: every computer keeps the same one, or they never agree.
            auto known = versions_.find(item.uid);
            std::string mine;
            if (known != versions_.end()) {
                mine = known->second;
            } else {
                auto stored = local_item(item.uid);
                if (!stored) return std::unexpected(stored.error());
                if (!*stored) return {};
                mine = version_text(**stored);
            }
            if (!(text > mine)) return {};
        }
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
        versions_[item.uid] = std::move(text);
        return {};
    }

    std::expected<void, std::string> themes(const ordered_json& theirs) {
        ordered_json ours = local_themes(db_);
        bool appended = false;
        for (const auto& theme : theirs) {
            if (ours.size() >= max_themes) break;
            if (!theme.is_object()) continue;
            auto id = theme.find("id");
            if (id == theme.end() || !id->is_string()) continue;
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
        changed_ = true;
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
    Versions versions_;
    bool changed_ = false;
};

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

// What this computer publishes: its items with each one's version text, its tombstones and
// themes, and the fingerprint of all of it.
struct Publication {
    std::vector<Item> items;
    std::vector<std::string> versions;  // version_text of each item, in the same order
    std::vector<Tomb> tombs;
    ordered_json themes;
    std::string fingerprint;

    Versions by_uid() const {
        Versions map;
        map.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) map.emplace(items[i].uid, versions[i]);
        return map;
    }
};

std::expected<Publication, std::string> local_publication(Database& db) {
    Publication p;
    auto items = local_items(db);
    if (!items) return std::unexpected(items.error());
    auto tombs = local_tombstones(db);
    if (!tombs) return std::unexpected(tombs.error());
    p.items = std::move(*items);
    p.tombs = std::move(*tombs);
    p.themes = Merge::local_themes(db);
    p.versions.reserve(p.items.size());
    for (const auto& item : p.items) p.versions.push_back(version_text(item));
    p.fingerprint = content_fingerprint(p.versions, p.tombs, p.themes);
    return p;
}

// One second after a stamp, in the written form; nothing when the stamp is not one or when the
// written form would not sort after it.
std::optional<std::string> second_after(const std::string& stamp) {
    LocalTime t;
    if (!parse_stamp(stamp, t)) return std::nullopt;
    using namespace std::chrono;
    const sys_seconds moment = sys_days(date_of(t)) + hours(t.hour) + minutes(t.minute) + seconds(t.second + 1);
    const auto day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss clock(moment - day);
    LocalTime later{static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                    static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(clock.hours().count()),
                    static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count())};
    std::string text = format_stamp(later);
    if (!(text > stamp)) return std::nullopt;
    return text;
}

// Stamps are local times, and a computer's clock can be behind another's. `published` is what
// this computer last wrote, so every difference from it is a change made here since, on top of
// what it published: such a change that carries a stamp no later than the version it replaced
// is stamped one second after that version, so that no member takes the replaced one for newer.
std::expected<bool, std::string> restamp_local_changes(Database& db, const FileContent& published,
                                                        const Publication& local) {
    std::map<std::string, const Item*> items;
    for (const auto& item : published.deadlines) items.emplace(item.uid, &item);
    std::map<std::string, std::string> deletions;
    for (const auto& tomb : published.tombstones) deletions.emplace(tomb.uid, tomb.deleted_at);
    auto later_than = [](std::optional<std::string> floor, const std::string& other) {
        return floor && *floor >= other ? floor : std::optional<std::string>(other);
    };

    bool restamped = false;
    std::unordered_set<std::string> present;
    for (std::size_t i = 0; i < local.items.size(); ++i) {
        const Item& item = local.items[i];
        present.insert(item.uid);
        std::optional<std::string> replaced;
        auto was = items.find(item.uid);
        if (was != items.end()) {
            if (local.versions[i] == version_text(*was->second)) continue;  // unchanged here
            replaced = was->second->updated_at;
        }
        if (auto deleted = deletions.find(item.uid); deleted != deletions.end())
            replaced = later_than(replaced, deleted->second);
        if (!replaced || item.updated_at > *replaced) continue;
        auto stamp = second_after(*replaced);
        if (!stamp) continue;
        auto done = db.run("UPDATE deadlines SET updated_at = ?1 WHERE uid = ?2",
                           [&](Statement& s) { s.bind(1, *stamp).bind(2, item.uid); });
        if (!done) return std::unexpected(done.error());
        restamped = true;
    }

    for (const auto& tomb : local.tombs) {
        auto was = items.find(tomb.uid);
        // Deleted here after it was published: the deletion must not lose to what it deleted.
        if (was == items.end() || present.contains(tomb.uid) || tomb.deleted_at >= was->second->updated_at) continue;
        auto stamp = second_after(was->second->updated_at);
        if (!stamp) continue;
        auto done = db.run("UPDATE tombstones SET deleted_at = ?1 WHERE uid = ?2",
                           [&](Statement& s) { s.bind(1, *stamp).bind(2, tomb.uid); });
        if (!done) return std::unexpected(done.error());
        restamped = true;
    }
    return restamped;
}

struct FolderFile {
    fs::path path;
    FolderEntry entry;
};

// The text of a household file, or why it cannot be read. Nothing is opened that is not a
// regular file, so a link, a FIFO or a device left there never blocks or leads elsewhere.
std::expected<std::string, const char*> read_household_entry(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error) return std::unexpected(skipped_unreadable);
    if (!fs::is_regular_file(status)) return std::unexpected(skipped_not_a_file);
    const auto size = fs::file_size(path, error);
    if (!error && size > member_file_max_octets) return std::unexpected(skipped_too_large);
    auto text = read_regular_file(path, member_file_max_octets);
    if (!text) return std::unexpected(skipped_unreadable);  // replaced or removed while we looked
    return std::move(*text);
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

    const std::string own_device = this_device_id(state);
    const fs::path own_file = folder / member_file_name(own_device);

    const std::string unreachable = "Dossier du foyer inaccessible : ";
    std::vector<FolderFile> files;
    fs::directory_iterator entry(folder, error);
    if (error) return std::unexpected(unreachable + error.message());
    for (; entry != fs::directory_iterator(); entry.increment(error)) {
        if (error) return std::unexpected(unreachable + error.message());
        FolderEntry kind = classify_entry(entry->path().filename().string(), own_device);
        if (kind.kind != EntryKind::unrelated && kind.kind != EntryKind::own)
            files.push_back({entry->path(), std::move(kind)});
    }
    if (error) return std::unexpected(unreachable + error.message());
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) { return a.path < b.path; });

    // This computer's file as it is there now: exactly the one it wrote last, or not (missing,
    // cut short, or an older version put back by the sync program).
    const auto stored_hash = get_setting(db, "household_hash");
    const auto written_hash = get_setting(db, "household_written");
    std::optional<std::string> own_text;
    if (auto text = read_regular_file(own_file, member_file_max_octets); text && written_hash && sha256_hex(*text) == *written_hash)
        own_text = std::move(*text);

    if (auto begun = db.execute_batch("BEGIN"); !begun) return std::unexpected(begun.error());
    auto abandon = [&](std::string error_text) -> std::expected<SyncResult, std::string> {
        (void)db.execute_batch("ROLLBACK");
        return std::unexpected(std::move(error_text));
    };
    auto before = local_publication(db);
    if (!before) return abandon(before.error());
    bool restamped = false;
    // Changed here since it last wrote its file: the changes are what that file does not hold.
    if (own_text && before->fingerprint != stored_hash) {
        if (auto published = parse_household_file(*own_text)) {
            auto done = restamp_local_changes(db, *published, *before);
            if (!done) return abandon(done.error());
            restamped = *done;
        }
        if (restamped) {
            before = local_publication(db);
            if (!before) return abandon(before.error());
        }
    }
    Merge merge(db, result, before->by_uid());
    for (const auto& file : files) {
        const std::string name = file.path.filename().string();
        // A file on its way is read at a later sync, once complete; so is one cut short.
        if (file.entry.kind == EntryKind::partial) {
            result.skipped.push_back({name, skipped_partial});
            continue;
        }
        auto text = read_household_entry(file.path);
        if (!text) {
            result.skipped.push_back({name, text.error()});
            continue;
        }
        auto content = parse_household_file(*text);
        if (!content) {
            result.skipped.push_back({name, skipped_unreadable});
            continue;
        }
        if (content->app != household_app) {
            result.skipped.push_back({name, skipped_foreign});
            continue;
        }
        // A copy holds what its member wrote before another version took its place: merged
        // like the member's file, never counted as a member.
        if (file.entry.kind == EntryKind::member) {
            result.members.push_back(content->device_name);
            result.member_files.push_back({content->device_name, content->exported_at});
        }
        if (auto merged = merge.file(*content); !merged) return abandon(merged.error());
    }
    if (auto committed = db.execute_batch("COMMIT"); !committed) return abandon(committed.error());

    // Nothing merged: what it publishes is what it held before.
    auto after = std::move(before);
    if (merge.changed()) {
        after = local_publication(db);
        if (!after) return std::unexpected(after.error());
    }
    const std::string fingerprint = after->fingerprint;

    // Written again when the file there is not the one written last, even when the content did
    // not change: deleted by hand, cut short, or an older version put back.
    if (stored_hash != fingerprint || !own_text) {
        FileContent content;
        content.app = household_app;
        content.version = 1;
        content.device = own_device;
        content.device_name = state.platform().device_name();
        content.exported_at = state.now_text();
        content.deadlines = std::move(after->items);
        content.tombstones = std::move(after->tombs);
        content.themes = std::move(after->themes);
        const std::string text = household_file_text(content);
        if (auto written = replace_file(own_file, text); !written) {
            // What is there no longer tells what this computer published.
            (void)delete_setting(db, "household_written");
            return std::unexpected("Écriture impossible dans le dossier du foyer : " + written.error());
        }
        if (auto stored = put_setting(db, "household_hash", fingerprint); !stored)
            return std::unexpected(stored.error());
        if (auto stored = put_setting(db, "household_written", sha256_hex(text)); !stored)
            return std::unexpected(stored.error());
    }

    if (auto stored = put_setting(db, "household_last_sync", state.now_text()); !stored)
        return std::unexpected(stored.error());
    if (auto stored = put_setting(db, "household_members", nlohmann::json(result.members).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); !stored)
        return std::unexpected(stored.error());
    if (auto stored = store_sync_report(db, result.member_files, result.skipped); !stored)
        return std::unexpected(stored.error());
    return result;
}

}  // namespace remdex
