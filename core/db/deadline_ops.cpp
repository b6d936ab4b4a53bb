/*
 * Changes stored deadlines: completing, reactivating, deleting, replacing a checklist and moving
 * weekly series on. Dates are read from text, computed as calendar days and written back as text,
 * and the writes go through the caller's locked database. Operations that return a deadline load
 * it again after writing, so the answer is what the database now holds. Completion relies on
 * next_due_date for renewing deadlines, and both ways of moving to a new occurrence clear the
 * ticks of the checklist.
 */
#include "core/db/deadline_ops.h"

#include "core/db/snoozes.h"
#include "core/lib/dates.h"

namespace remdex {
namespace {

// Works on its own copy, so the loaded deadline keeps its ticks. The steps themselves stay, ready
// for the next occurrence.
std::vector<Step> unticked(std::vector<Step> steps) {
    for (auto& step : steps) step.done = false;
    return steps;
}

}  // namespace

std::expected<std::int64_t, std::string> roll_weekly_forward(Database& db, const std::string& today_text) {
    auto today = read_date(today_text);
    if (!today) return std::unexpected("Date invalide : " + today_text);
    auto active = query_active_weekly_deadlines(db);
    if (!active) return std::unexpected(active.error());

    std::int64_t moved = 0;
    for (const Deadline& d : *active) {
        if (!d.repeat_weeks || *d.repeat_weeks <= 0) continue;
        auto due = read_date(d.due_date);
        // An occurrence that spans several days is over only after its last day, so the end date,
        // when there is one, decides.
        auto end = d.end_date ? read_date(*d.end_date) : std::optional<Date>{};
        // A row with an unreadable date is passed over, so it does not hold up the other series.
        if (!due || (d.end_date && !end)) continue;
        const Date reference = end ? *end : *due;
        if (days_between(reference, *today) <= 0) continue;  // still running, or to come

        // A series longer than any span of dates simply never comes back.
        if (*d.repeat_weeks > 1'000'000) continue;
        // The limit above keeps this product at 7,000,000 or less, far from overflow.
        const std::int64_t period = 7 * *d.repeat_weeks;
        const std::int64_t late = days_between(reference, *today);
        // Rounds the delay up to whole periods, so one pass catches up however many occurrences
        // were missed. With a period of 7, a delay of 8 days gives (8 + 6) / 7 * 7 = 14, and a
        // delay of exactly 7 gives 7, which lands on today.
        const std::int64_t shift = (late + period - 1) / period * period;
        // Start and end move by the same number of days, so the occurrence keeps its length and
        // its weekday.
        auto new_due = add_days(*due, shift);
        auto new_end = end ? add_days(*end, shift) : std::optional<Date>{};
        if (!new_due || (end && !new_end)) continue;

        auto updated = db.run("UPDATE deadlines SET due_date = ?1, end_date = ?2, checklist = ?3 WHERE id = ?4",
                              [&](Statement& s) {
                                  s.bind(1, write_date(*new_due));
                                  if (new_end) s.bind(2, write_date(*new_end)); else s.bind(2, std::nullopt);
                                  s.bind(3, checklist_to_text(unticked(d.checklist))).bind(4, d.id);
                              });
        if (!updated) return std::unexpected(updated.error());
        ++moved;
    }
    return moved;
}

// Fails for a deadline without a positive number of months, so callers test that first.
std::expected<std::string, std::string> next_due_date(const Deadline& d, const std::string& today_text) {
    auto due = read_date(d.due_date);
    auto today = read_date(today_text);
    if (!due || !today || !d.recurrence_months || *d.recurrence_months <= 0)
        return std::unexpected("Date invalide : " + d.due_date);
    const std::int64_t months = *d.recurrence_months;
    std::optional<Date> next;
    if (renews_from_done(d.renew_from)) {
        // The old due date plays no part here, so completing early can give a date earlier than,
        // or equal to, the one just completed.
        next = add_months(*today, months);
    } else {
        // Each step starts from the previous result, so a day lowered by a short month stays lowered.
        next = add_months(*due, months);
        while (next && days_between(*today, *next) <= 0) next = add_months(*next, months);
    }
    // Beyond the year 9999 the date has no text form left.
    if (!next) return std::unexpected("Date invalide : " + d.due_date);
    return write_date(*next);
}

std::expected<Deadline, std::string> complete_deadline(Database& db, std::int64_t id, const std::string& now,
                                                       const std::string& today_text) {
    auto loaded = load_deadline(db, id);
    if (!loaded) return std::unexpected(loaded.error());
    const Deadline& d = *loaded;

    // The history row holds copies of the title, kind, category and old due date, so it stays
    // readable after the deadline moves on or is deleted.
    auto recorded = db.run(
        "INSERT INTO history (deadline_id, kind, title, category, due_date, done_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        [&](Statement& s) {
            s.bind(1, d.id).bind(2, d.kind).bind(3, d.title).bind(4, d.category);
            s.bind(5, d.due_date).bind(6, now);
        });
    if (!recorded) return std::unexpected(recorded.error());

    if (d.recurrence_months && *d.recurrence_months > 0) {
        auto next = next_due_date(d, today_text);
        if (!next) return std::unexpected(next.error());
        // A renewing deadline keeps its status and only changes date. The parameters are not
        // numbered in order of use: 3 is the id and 4 the checklist.
        auto moved = db.run("UPDATE deadlines SET due_date = ?1, updated_at = ?2, checklist = ?4 WHERE id = ?3",
                            [&](Statement& s) {
                                s.bind(1, *next).bind(2, now).bind(3, id);
                                s.bind(4, checklist_to_text(unticked(d.checklist)));
                            });
        if (!moved) return std::unexpected(moved.error());
        // Counted from the day it was done, the next date can be the one just completed: its
        // reminders belong to the new occurrence and must come again.
        auto forgotten = db.run("DELETE FROM notified WHERE deadline_id = ?1 AND due_date = ?2",
                                [&](Statement& s) { s.bind(1, id).bind(2, *next); });
        if (!forgotten) return std::unexpected(forgotten.error());
    } else {
        // Parameter 1 is used twice, so both time stamps are identical.
        auto done = db.run("UPDATE deadlines SET status = 'done', completed_at = ?1, updated_at = ?1 WHERE id = ?2",
                           [&](Statement& s) { s.bind(1, now).bind(2, id); });
        if (!done) return std::unexpected(done.error());
    }
    // Runs for both outcomes, since a put-off reminder concerned the occurrence that is now
    // finished.
    if (auto cleared = clear_snooze(db, id); !cleared) return std::unexpected(cleared.error());
    return load_deadline(db, id);
}

// Brings back the status only: the due date, the checklist and the history rows of earlier
// completions stay as they are.
std::expected<Deadline, std::string> reactivate_deadline(Database& db, std::int64_t id, const std::string& now) {
    auto updated = db.run("UPDATE deadlines SET status = 'active', completed_at = NULL, updated_at = ?1 WHERE id = ?2",
                          [&](Statement& s) { s.bind(1, now).bind(2, id); });
    if (!updated) return std::unexpected(updated.error());
    return load_deadline(db, id);
}

std::expected<void, std::string> delete_deadline(Database& db, std::int64_t id, const std::string& now) {
    std::optional<std::string> uid;
    // The uid has to be read before the row is deleted, as the tombstone is filed under it. A row
    // without a uid leaves no tombstone.
    if (auto read = db.cached("SELECT uid FROM deadlines WHERE id = ?1")) {
        Statement& query = **read;
        query.bind(1, id);
        if (auto row = query.step(); row && *row) uid = query.column_optional_text(0);
        // A cached statement outlives this block, so it is reset here to end its read before the
        // deletions below.
        query.reset();
    }
    if (uid) {
        // Deleting the same uid again refreshes the time of its tombstone instead of failing on
        // the duplicate.
        auto marked = db.run(
            "INSERT INTO tombstones (uid, deleted_at) VALUES (?1, ?2) "
            "ON CONFLICT(uid) DO UPDATE SET deleted_at = excluded.deleted_at",
            [&](Statement& s) { s.bind(1, *uid).bind(2, now); });
        if (!marked) return std::unexpected(marked.error());
    }
    // One parameter, the deadline's id, serves all four texts, though the column differs for the
    // deadlines table. The first failure ends the loop.
    for (const char* sql : {"DELETE FROM attachments WHERE deadline_id = ?1", "DELETE FROM deadlines WHERE id = ?1",
                            "DELETE FROM notified WHERE deadline_id = ?1", "DELETE FROM snoozes WHERE deadline_id = ?1"}) {
        if (auto deleted = db.run(sql, [&](Statement& s) { s.bind(1, id); }); !deleted)
            return std::unexpected(deleted.error());
    }
    return {};
}

// Replaces the whole list, ticks included; steps missing from the argument are gone. An empty list
// is accepted.
std::expected<Deadline, std::string> set_checklist(Database& db, std::int64_t id, const std::vector<Step>& steps,
                                                   const std::string& now) {
    auto updated = db.run("UPDATE deadlines SET checklist = ?1, updated_at = ?2 WHERE id = ?3",
                          [&](Statement& s) { s.bind(1, checklist_to_text(steps)).bind(2, now).bind(3, id); });
    if (!updated) return std::unexpected(updated.error());
    return load_deadline(db, id);
}

}  // namespace remdex
