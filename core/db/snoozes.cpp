/*
 * Keeps one snooze per deadline, tied to the due date it was set for, which decides whether it
 * still holds. put_off_reminders copies that date from the deadline's row, and standing_snoozes
 * deletes the rows that no longer match before it reads the rest. The two clearing functions
 * remove a snooze by deadline id.
 */
#include "core/db/snoozes.h"

namespace remdex {

// The date comes from the SELECT, so a missing or done deadline yields no row: nothing is inserted
// and the call still succeeds.
std::expected<void, std::string> put_off_reminders(Database& db, std::int64_t id, const std::string& until) {
    return db.run(
        "INSERT INTO snoozes (deadline_id, due_date, until) SELECT id, due_date, ?2 FROM deadlines"
        " WHERE id = ?1 AND status = 'active'"
        " ON CONFLICT(deadline_id) DO UPDATE SET due_date = excluded.due_date, until = excluded.until",
        [&](Statement& s) { s.bind(1, id).bind(2, until); });
}

std::expected<void, std::string> clear_snooze(Database& db, std::int64_t id) {
    return db.run("DELETE FROM snoozes WHERE deadline_id = ?1", [&](Statement& s) { s.bind(1, id); });
}

std::expected<void, std::string> clear_snooze_unless_due(Database& db, std::int64_t id, const std::string& due_date) {
    return db.run("DELETE FROM snoozes WHERE deadline_id = ?1 AND due_date <> ?2",
                  [&](Statement& s) { s.bind(1, id).bind(2, due_date); });
}

// Writes as well as reads, because of the DELETE that comes first.
std::expected<std::map<std::int64_t, Snooze>, std::string> standing_snoozes(Database& db) {
    auto dropped = db.run(
        "DELETE FROM snoozes WHERE NOT EXISTS (SELECT 1 FROM deadlines d WHERE d.id = snoozes.deadline_id"
        " AND d.status = 'active' AND d.due_date = snoozes.due_date)",
        [](Statement&) {});
    if (!dropped) return std::unexpected(dropped.error());
    auto query = db.cached("SELECT deadline_id, due_date, until FROM snoozes");
    if (!query) return std::unexpected(query.error());
    std::map<std::int64_t, Snooze> snoozes;
    for (;;) {
        auto row = (*query)->step();
        // The cached statement is reset on failure too, so that it is not left halfway through its
        // rows.
        if (!row) {
            (*query)->reset();
            return std::unexpected(row.error());
        }
        if (!*row) break;
        snoozes[(*query)->column_int64(0)] = {(*query)->column_text(1), (*query)->column_text(2)};
    }
    (*query)->reset();
    return snoozes;
}

}  // namespace remdex
