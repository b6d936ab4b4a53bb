/*
 * Turns a deadline input into one stored row, with its checklist and photo. check() builds a
 * normalised Row without touching the database, write_row() inserts or updates it, and
 * store_deadline() runs the writes inside one savepoint and reads the result back. The input's
 * fields are refused before any write; only the photo is decoded after the row is written, and its
 * failure keeps the row.
 */
#include "core/db/store_deadline.h"

#include <algorithm>

#include "core/db/snoozes.h"
#include "core/lib/dates.h"
#include "core/lib/unicode_text.h"
#include "core/lib/data_url.h"
#include "core/lib/savepoint.h"

namespace remdex {
namespace {

// In days, the limit included: 400 is kept, 401 is dropped.
constexpr std::int64_t longest_reminder = 400;
// Counted as the difference between end and due date, so 2028-01-01 to 2029-01-01 (366 days) still
// passes.
constexpr std::int64_t longest_event_days = 366;
constexpr std::size_t theme_max_characters = 40;
constexpr std::int64_t most_repeat_weeks = 52;

// The row as it will be written, after checks and normalisations.
struct Row {
    std::string title;
    std::string due_date;
    std::optional<std::string> start_date;
    std::string reminders;
    std::optional<std::string> due_time;
    std::optional<std::string> notes;
    std::optional<std::int64_t> recurrence_months;
    std::optional<std::string> end_date;
    std::optional<std::string> theme;
    std::optional<std::int64_t> repeat_weeks;
    // Not optional: check() sets it to one of two constants whatever the input holds.
    std::string renew_from;
};

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// Values out of range are dropped, not refused: {1, 500, 7, 1, -2} becomes {1, 7, 1}, then {7, 1,
// 1} once sorted, then {7, 1}.
std::string normalise_reminders(const std::vector<std::int64_t>& given) {
    std::vector<std::int64_t> kept;
    std::copy_if(given.begin(), given.end(), std::back_inserter(kept),
                 [](std::int64_t days) { return days >= 0 && days <= longest_reminder; });
    // Sorting has to come before unique(), which removes only neighbouring duplicates.
    std::sort(kept.begin(), kept.end(), std::greater<>());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    // An empty list, or one with nothing in range, gets these defaults, so a deadline is not
    // stored without reminders.
    if (kept.empty()) kept = {7, 1, 0};
    return reminders_to_text(kept);
}

// The first failing check returns, so the order here decides which message is shown when several
// fields are wrong. Numbers out of range for reminders, recurrence and repetition are ignored
// without a message.
std::expected<Row, std::string> check(const DeadlineInput& in) {
    Row row;

    std::string_view title = trim_white_space(in.title);
    if (title.empty()) return fail("Donnez un nom à cette échéance");
    row.title = std::string(title);

    auto due = read_date(in.due_date);
    if (!due) return fail("Date invalide : " + in.due_date);
    // Stored in the one written form, so that every reader (alerts, calendar, feed, the page)
    // sees the same day: "2026-3-11" is kept as "2026-03-11".
    row.due_date = write_date(*due);

    if (in.start_date && !in.start_date->empty()) {
        auto start = read_date(*in.start_date);
        if (!start) return fail("Date invalide : " + *in.start_date);
        row.start_date = write_date(*start);
    }

    row.reminders = normalise_reminders(in.reminders);

    if (in.due_time) {
        std::string time_text(trim_white_space(*in.due_time));
        if (!time_text.empty()) {
            auto time = read_time(time_text);
            if (!time) return fail("Heure invalide : " + time_text);
            row.due_time = write_time(*time);
        }
    }

    // Blank notes are stored as none; others keep their own leading and trailing white space.
    if (in.notes && !is_blank(*in.notes)) row.notes = *in.notes;

    // Zero or a negative number means no recurrence.
    if (in.recurrence_months && *in.recurrence_months > 0) row.recurrence_months = in.recurrence_months;
    // A value that renews_from_done() does not accept falls back to the due date.
    row.renew_from = renews_from_done(in.renew_from) ? renew_from_done : renew_from_due;

    // Declared outside the block because the repetition check below needs it; it stays 0 when
    // there is no end date.
    std::int64_t span = 0;
    if (in.end_date) {
        std::string end_text(trim_white_space(*in.end_date));
        if (!end_text.empty()) {
            auto end = read_date(end_text);
            if (!end) return fail("Date invalide : " + end_text);
            span = days_between(*due, *end);
            if (span < 0) return fail("La date de fin est avant la date de début");
            if (span > longest_event_days) return fail("Un événement dure au plus un an");
            // An end on the due date itself is stored as no end date, so a stored end is at least
            // one day later.
            if (span > 0) row.end_date = write_date(*end);
        }
    }

    if (in.theme) {
        std::string_view theme = trim_white_space(*in.theme);
        if (!theme.empty()) row.theme = std::string(first_characters(theme, theme_max_characters));
    }

    if (in.repeat_weeks && *in.repeat_weeks >= 1 && *in.repeat_weeks <= most_repeat_weeks) {
        row.repeat_weeks = in.repeat_weeks;
        // With repeat_weeks 1, a span of 6 days passes, since it fills the seven days of the week.
        // A span of 7 is refused, because the last day would fall on the next occurrence's first.
        if (row.end_date && span >= 7 * *in.repeat_weeks)
            return fail("L'événement dure plus longtemps que l'écart entre deux répétitions");
    }
    return row;
}

// Parameters ?1 to ?11, shared by both statements.
void bind_common(Statement& s, const DeadlineInput& in, const Row& row, const std::string& now) {
    s.bind(1, in.kind).bind(2, row.title).bind(3, in.category).bind(4, row.due_date).bind(5, row.start_date);
    s.bind(6, row.recurrence_months).bind(7, row.reminders).bind(8, in.hint).bind(9, row.notes);
    s.bind(10, in.amount).bind(11, now);
}

// Writes the row; answers its id, or nothing when the edited id does not exist.
std::expected<std::optional<std::int64_t>, std::string> write_row(Database& db, const DeadlineInput& in,
                                                                  const Row& row, const std::string& now) {
    // The id alone chooses between editing and creating.
    if (in.id) {
        const std::int64_t id = *in.id;
        auto updated = db.run(
            "UPDATE deadlines SET kind=?1, title=?2, category=?3, due_date=?4, start_date=?5, "
            "recurrence_months=?6, reminders=?7, hint=?8, notes=?9, amount=?10, updated_at=?11, "
            "due_time=?13, end_date=?14, theme=?15, repeat_weeks=?16, renew_from=?17 WHERE id=?12",
            [&](Statement& s) {
                bind_common(s, in, row, now);
                // Numbers from ?12 on mean different things in the two statements: ?12 is the id
                // here and the due time in the INSERT. Only ?1 to ?11 can go through bind_common.
                s.bind(12, id).bind(13, row.due_time).bind(14, row.end_date).bind(15, row.theme);
                s.bind(16, row.repeat_weeks).bind(17, row.renew_from);
            });
        if (!updated) return std::unexpected(updated.error());
        // Read before the snooze is cleared, since that DELETE would replace the count. SQLite
        // also counts rows whose values stay the same, so zero means that no row has this id.
        if (db.changes() == 0) return std::optional<std::int64_t>{};
        // Reminders put off for one date do not carry over to another.
        if (auto cleared = clear_snooze_unless_due(db, id, row.due_date); !cleared)
            return std::unexpected(cleared.error());
        // A separate statement, so that an edit without a checklist leaves the stored one as it
        // is.
        if (in.checklist) {
            auto stored = db.run("UPDATE deadlines SET checklist = ?1 WHERE id = ?2",
                                 [&](Statement& s) { s.bind(1, checklist_to_text(*in.checklist)).bind(2, id); });
            if (!stored) return std::unexpected(stored.error());
        }
        return std::optional<std::int64_t>(id);
    }
    // A new row starts active, with ?11 as both its creation and update time. Its uid is 16 random
    // octets written as 32 lowercase hex digits; the UPDATE above leaves uid, status and
    // created_at alone.
    auto inserted = db.run(
        "INSERT INTO deadlines (kind, title, category, due_date, start_date, recurrence_months, "
        "reminders, hint, notes, amount, status, created_at, updated_at, due_time, uid, checklist, "
        "end_date, theme, repeat_weeks, renew_from) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'active', ?11, ?11, ?12, "
        "lower(hex(randomblob(16))), ?13, ?14, ?15, ?16, ?17)",
        [&](Statement& s) {
            bind_common(s, in, row, now);
            s.bind(12, row.due_time);
            s.bind(13, checklist_to_text(in.checklist.value_or(std::vector<Step>{})));
            s.bind(14, row.end_date).bind(15, row.theme).bind(16, row.repeat_weeks);
            s.bind(17, row.renew_from);
        });
    if (!inserted) return std::unexpected(inserted.error());
    return std::optional<std::int64_t>(db.last_insert_rowid());
}

}  // namespace

// The checks run before the savepoint is opened, so refused input never reaches the database.
std::expected<Deadline, std::string> store_deadline(Database& db, const DeadlineInput& in, const std::string& now) {
    auto row = check(in);
    if (!row) return std::unexpected(row.error());

    // The row and its photo land together: a stop between the two never leaves a saved item
    // without the photo it was saved with.
    Savepoint work(db);
    if (!work.ok()) return std::unexpected(work.error());
    auto written = write_row(db, in, *row, now);
    if (!written) return std::unexpected(written.error());
    if (!*written) return std::unexpected(std::string("Échéance introuvable"));
    const std::int64_t id = **written;

    // Removal comes before storing, so an input that asks for both ends up with the new photo.
    if (in.remove_photo) {
        auto removed = db.run("UPDATE deadlines SET photo = NULL, photo_mime = NULL WHERE id = ?1",
                              [&](Statement& s) { s.bind(1, id); });
        if (!removed) return std::unexpected(removed.error());
    }
    if (in.photo && !in.photo->empty()) {
        // The row above stays written: the page shows the photo's message over a saved edit.
        auto photo = decode_photo(*in.photo);
        if (!photo) {
            // keep() has to come before the error is returned, otherwise the row would be lost
            // with the savepoint. A photo removal asked for in the same input is kept as well.
            if (auto kept = work.keep(); !kept) return std::unexpected(kept.error());
            return std::unexpected(photo.error());
        }
        auto stored = db.run("UPDATE deadlines SET photo = ?1, photo_mime = ?2 WHERE id = ?3", [&](Statement& s) {
            s.bind_blob(1, photo->octets).bind(2, photo->media_type).bind(3, id);
        });
        if (!stored) return std::unexpected(stored.error());
    }
    // The answer is loaded from the database, so the caller gets the normalised values and not its
    // own input.
    if (auto kept = work.keep(); !kept) return std::unexpected(kept.error());
    return load_deadline(db, id);
}

}  // namespace remdex
