#pragma once
// The deadline record as stored and as the interface receives it, the history entry,
// the snapshot, and the standard queries that read them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/database.h"
#include "core/lib/json_fields.h"

namespace remdex {

using ordered_json = nlohmann::ordered_json;

struct Step {
    std::string text;
    bool done = false;
};

// One checklist step from outside (the page, a backup, a household file): `text` required,
// `done` absent or null reads as false; any other shape throws json_fields::JsonShapeError.
template <typename Json>
Step read_step(const Json& value) {
    using namespace json_fields;
    if (!value.is_object()) throw JsonShapeError();
    return Step{required_text(value, "text"), optional_flag(value, "done")};
}

// A step's fault as the command layer reports it ("chaque étape doit avoir un texte `text`").
std::string step_fault_description(const json_fields::JsonShapeError& fault);

struct Deadline {
    std::int64_t id = 0;
    std::string kind;
    std::string title;
    std::string category;
    std::string due_date;
    std::optional<std::string> due_time;
    std::optional<std::string> start_date;
    std::optional<std::int64_t> recurrence_months;
    std::vector<std::int64_t> reminders;
    std::optional<std::string> hint;
    std::optional<std::string> notes;
    std::optional<double> amount;
    bool has_photo = false;
    std::string uid;
    std::vector<Step> checklist;
    std::int64_t attachments = 0;
    std::string status;
    std::optional<std::string> completed_at;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> end_date;
    std::optional<std::string> theme;
    std::optional<std::int64_t> repeat_weeks;
    // "due" or "done": where a renewal counts from; absent means "due". Read from the
    // database it is always one of the two.
    std::optional<std::string> renew_from;
};

// The two rules of a renewal: the next date counts from the due date, or from the day it was done.
inline constexpr const char* renew_from_due = "due";
inline constexpr const char* renew_from_done = "done";

// Whether the next date counts from the completion day; anything but "done" counts from the due date.
inline bool renews_from_done(const std::optional<std::string>& rule) { return rule == renew_from_done; }

struct HistoryEntry {
    std::int64_t id = 0;
    std::optional<std::int64_t> deadline_id;
    std::string kind;
    std::string title;
    std::string category;
    std::string due_date;
    std::string done_at;
};

struct Snapshot {
    std::vector<Deadline> deadlines;
    std::vector<HistoryEntry> history;
    std::vector<std::pair<std::string, std::string>> settings;
    std::string today;
    std::string platform;
};

// The columns every deadline query selects, in the positions the row reader expects.
inline constexpr const char* deadline_columns =
    "SELECT id, kind, title, category, due_date, start_date, recurrence_months, reminders, hint, notes, amount, "
    "photo IS NOT NULL, status, completed_at, created_at, updated_at, due_time, uid, checklist, "
    "(SELECT COUNT(*) FROM attachments a WHERE a.deadline_id = deadlines.id), end_date, theme, repeat_weeks, "
    "renew_from ";

inline const std::vector<std::int64_t> default_reminders = {30, 7, 1, 0};

// Reading rules that keep every row readable.
std::vector<std::int64_t> parse_reminders(const std::string& text);
std::vector<Step> parse_checklist(const std::optional<std::string>& text);
std::string checklist_to_text(const std::vector<Step>& steps);
std::string reminders_to_text(const std::vector<std::int64_t>& reminders);

Deadline read_deadline_row(const Statement& row);

ordered_json to_json(const Step& step);
ordered_json to_json(const Deadline& deadline);
ordered_json to_json(const HistoryEntry& entry);
ordered_json to_json(const Snapshot& snapshot);

// The three deadline queries and the history query. Errors are the database's text.
std::expected<std::optional<Deadline>, std::string> query_deadline(Database& db, std::int64_t id);
std::expected<std::vector<Deadline>, std::string> query_all_deadlines(Database& db);
std::expected<std::vector<Deadline>, std::string> query_active_deadlines(Database& db);
std::expected<std::vector<HistoryEntry>, std::string> query_history(Database& db);
// The active deadlines that repeat weekly, in the order of the active query: the only rows the
// weekly roll-forward can move, so it need not read every deadline at each snapshot.
std::expected<std::vector<Deadline>, std::string> query_active_weekly_deadlines(Database& db);

// One deadline for a command's answer; a missing row or any error is "Échéance introuvable".
std::expected<Deadline, std::string> load_deadline(Database& db, std::int64_t id);

}  // namespace remdex
