/*
 * Carries deadlines and history between database rows, C++ records and ordered JSON. The deadline
 * queries put their own FROM clause after the shared column list and run through one reader, which
 * steps a cached statement and turns each row into a record by column position. Reminders and
 * checklists are stored as JSON text inside a column, so reading a row also parses them, and
 * damaged text falls back to a default instead of failing the query. The to_json overloads build
 * on each other, from step to deadline to whole snapshot.
 */
#include "core/db/records.h"

#include <cmath>

#include "core/lib/json_fields.h"

namespace remdex {

// Accepts the list whole or not at all: one item that is not an integer discards the others too.
// "[14,2]" gives {14, 2}, while "[14,2.5]" gives the default {30, 7, 1, 0}. An empty array is
// valid and stays empty, so a deadline can have no reminders.
std::vector<std::int64_t> parse_reminders(const std::string& text) {
    // The false argument turns off exceptions; bad syntax then comes back as a discarded value,
    // tested on the next line.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return default_reminders;
    std::vector<std::int64_t> result;
    result.reserve(parsed.size());
    for (const auto& item : parsed) {
        if (!item.is_number_integer()) return default_reminders;
        result.push_back(item.get<std::int64_t>());
    }
    return result;
}

// Picks the message by the member that read_step was reading when it threw. A value that is not an
// object fails before any member is read and so gets the last message.
std::string step_fault_description(const json_fields::JsonShapeError& fault) {
    if (fault.member() == "done") return json_fields::french_description(fault);
    if (fault.member() == "text") return "chaque étape doit avoir un texte `text`";
    return "chaque étape doit être un objet";
}

std::vector<Step> parse_checklist(const std::optional<std::string>& text) {
    if (!text) return {};
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    // Unlike reminders, a checklist has no default content, so unreadable text becomes an empty
    // list.
    if (parsed.is_discarded() || !parsed.is_array()) return {};
    std::vector<Step> steps;
    steps.reserve(parsed.size());
    try {
        for (const auto& item : parsed) steps.push_back(read_step(item));
    } catch (const json_fields::JsonShapeError&) {
        return {};  // one unreadable step: the stored list is not trusted at all
    }
    return steps;
}

std::string checklist_to_text(const std::vector<Step>& steps) {
    // Starting from an explicit array makes an empty checklist come out as "[]" rather than
    // "null", which parse_checklist reads back as an empty list.
    ordered_json array = ordered_json::array();
    for (const auto& step : steps) array.push_back(to_json(step));
    return array.dump();
}

std::string reminders_to_text(const std::vector<std::int64_t>& reminders) {
    return nlohmann::json(reminders).dump();
}

// The numbers are positions in deadline_columns, not the order of the struct's fields: due_time is
// the second date in the struct but column 16 here. A column added to that list in any place but
// the end shifts every later number.
Deadline read_deadline_row(const Statement& row) {
    Deadline d;
    d.id = row.column_int64(0);
    d.kind = row.column_text(1);
    d.title = row.column_text(2);
    d.category = row.column_text(3);
    d.due_date = row.column_text(4);
    d.start_date = row.column_optional_text(5);
    d.recurrence_months = row.column_optional_int64(6);
    d.reminders = parse_reminders(row.column_text(7));
    d.hint = row.column_optional_text(8);
    d.notes = row.column_optional_text(9);
    // A NULL amount leaves the optional empty, which keeps "no amount" distinct from an amount of
    // 0.
    if (!row.is_null(10)) d.amount = row.column_double(10);
    // The query selects "photo IS NOT NULL", so this is a 0 or 1 and the image itself is not read
    // with the row.
    d.has_photo = row.column_int64(11) != 0;
    d.status = row.column_text(12);
    d.completed_at = row.column_optional_text(13);
    d.created_at = row.column_text(14);
    d.updated_at = row.column_text(15);
    d.due_time = row.column_optional_text(16);
    d.uid = row.column_optional_text(17).value_or("");
    d.checklist = parse_checklist(row.column_optional_text(18));
    // Column 19 is a subquery that counts the attachment rows of this deadline; no attachment data
    // is loaded.
    d.attachments = row.column_int64(19);
    d.end_date = row.column_optional_text(20);
    d.theme = row.column_optional_text(21);
    d.repeat_weeks = row.column_optional_int64(22);
    // Reduces the column to one of the two rules: "done" stays, while NULL or any other text
    // becomes "due".
    d.renew_from = renews_from_done(row.column_optional_text(23)) ? renew_from_done : renew_from_due;
    return d;
}

namespace {

using json_fields::optional_json;

// Runs one deadline query to its end and collects the rows. The id is bound to ?1 only when given,
// so pass it exactly when the SQL contains that parameter.
std::expected<std::vector<Deadline>, std::string> read_deadlines(Database& db, const std::string& sql,
                                                                 std::optional<std::int64_t> id = {}) {
    auto statement = db.cached(sql);
    if (!statement) return std::unexpected(statement.error());
    Statement& query = **statement;
    if (id) query.bind(1, *id);
    std::vector<Deadline> result;
    for (;;) {
        auto row = query.step();
        // A step has three outcomes: an error, true for a row that can now be read, and false once
        // the rows are used up.
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        result.push_back(read_deadline_row(query));
    }
    // The statement belongs to the cache and will be handed out again for the same SQL, so it is
    // rewound here for its next use.
    query.reset();
    return result;
}

}  // namespace

ordered_json to_json(const Step& step) {
    ordered_json j;
    j["text"] = step.text;
    j["done"] = step.done;
    return j;
}

// The member order is part of the output, because ordered_json keeps insertion order. The text
// writer in snapshot_json.cpp lists the same members in the same order, so a change here needs the
// same change there.
ordered_json to_json(const Deadline& d) {
    ordered_json j;
    j["id"] = d.id;
    j["kind"] = d.kind;
    j["title"] = d.title;
    j["category"] = d.category;
    j["dueDate"] = d.due_date;
    j["dueTime"] = optional_json(d.due_time);
    j["startDate"] = optional_json(d.start_date);
    j["recurrenceMonths"] = optional_json(d.recurrence_months);
    j["reminders"] = d.reminders;
    j["hint"] = optional_json(d.hint);
    j["notes"] = optional_json(d.notes);
    // JSON has no form for NaN or infinity, so such an amount is sent as null, just like a missing
    // one.
    j["amount"] = d.amount && std::isfinite(*d.amount) ? ordered_json(*d.amount) : ordered_json(nullptr);
    j["hasPhoto"] = d.has_photo;
    j["uid"] = d.uid;
    ordered_json steps = ordered_json::array();
    for (const auto& step : d.checklist) steps.push_back(to_json(step));
    j["checklist"] = std::move(steps);
    j["attachments"] = d.attachments;
    j["status"] = d.status;
    j["completedAt"] = optional_json(d.completed_at);
    j["createdAt"] = d.created_at;
    j["updatedAt"] = d.updated_at;
    j["endDate"] = optional_json(d.end_date);
    j["theme"] = optional_json(d.theme);
    j["repeatWeeks"] = optional_json(d.repeat_weeks);
    j["renewFrom"] = optional_json(d.renew_from);
    return j;
}

ordered_json to_json(const HistoryEntry& e) {
    ordered_json j;
    j["id"] = e.id;
    j["deadlineId"] = optional_json(e.deadline_id);
    j["kind"] = e.kind;
    j["title"] = e.title;
    j["category"] = e.category;
    j["dueDate"] = e.due_date;
    j["doneAt"] = e.done_at;
    return j;
}

ordered_json to_json(const Snapshot& s) {
    ordered_json j;
    ordered_json deadlines = ordered_json::array();
    for (const auto& d : s.deadlines) deadlines.push_back(to_json(d));
    ordered_json history = ordered_json::array();
    for (const auto& e : s.history) history.push_back(to_json(e));
    ordered_json settings = ordered_json::object();
    // Settings become one object with a member per key. The table's primary key rules out
    // duplicates, so no assignment replaces an earlier one.
    for (const auto& [key, value] : s.settings) settings[key] = value;
    j["deadlines"] = std::move(deadlines);
    j["history"] = std::move(history);
    j["settings"] = std::move(settings);
    j["today"] = s.today;
    j["platform"] = s.platform;
    return j;
}

std::expected<std::optional<Deadline>, std::string> query_deadline(Database& db, std::int64_t id) {
    auto rows = read_deadlines(db, std::string(deadline_columns) + "FROM deadlines WHERE id = ?1", id);
    if (!rows) return std::unexpected(rows.error());
    // No matching row is a success holding an empty optional, which lets callers tell it apart
    // from a database error. As id is the primary key, there is at most one row to take.
    if (rows->empty()) return std::optional<Deadline>{};
    return std::optional<Deadline>(std::move(rows->front()));
}

std::expected<std::vector<Deadline>, std::string> query_all_deadlines(Database& db) {
    // The comparison status = 'done' yields 0 or 1, so finished deadlines sort after all the
    // others, and each group is then ordered by due date.
    return read_deadlines(db, std::string(deadline_columns) + "FROM deadlines ORDER BY status = 'done', due_date ASC");
}

std::expected<std::vector<Deadline>, std::string> query_active_deadlines(Database& db) {
    return read_deadlines(db,
                          std::string(deadline_columns) + "FROM deadlines WHERE status = 'active' ORDER BY due_date ASC");
}

std::expected<std::vector<Deadline>, std::string> query_active_weekly_deadlines(Database& db) {
    // A NULL repeat_weeks fails the comparison as well, so rows without a weekly rhythm are left
    // out along with zero and negative values.
    return read_deadlines(db, std::string(deadline_columns) +
                                  "FROM deadlines WHERE status = 'active' AND repeat_weeks > 0 ORDER BY due_date ASC");
}

std::expected<std::vector<HistoryEntry>, std::string> query_history(Database& db) {
    // Descending order combined with the limit keeps the 200 latest completions; older rows stay
    // in the table but are not returned.
    auto statement = db.cached(
        "SELECT id, deadline_id, kind, title, category, due_date, done_at FROM history ORDER BY done_at DESC LIMIT 200");
    if (!statement) return std::unexpected(statement.error());
    Statement& query = **statement;
    std::vector<HistoryEntry> result;
    for (;;) {
        auto row = query.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        // The braces fill HistoryEntry by position, so the SELECT list, these column numbers and
        // the struct's field order must change together.
        result.push_back({query.column_int64(0), query.column_optional_int64(1), query.column_text(2),
                          query.column_text(3), query.column_text(4), query.column_text(5), query.column_text(6)});
    }
    query.reset();
    return result;
}

std::expected<Deadline, std::string> load_deadline(Database& db, std::int64_t id) {
    auto found = query_deadline(db, id);
    // The first test catches a database error, the second a missing row; both end in the same
    // message, so the database's own text is dropped here.
    if (!found || !*found) return std::unexpected(std::string("Échéance introuvable"));
    return std::move(**found);
}

}  // namespace remdex
