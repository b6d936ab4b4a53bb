#pragma once
// The members a deadline carries alike in the backup and in the household file: the same
// names, types, required ones and reading rules, so one reader fills either record. The
// writers stay with each format: the two files fix different member orders (the household
// fingerprint hashes its exact text), and each carries members the other has not (documents
// and photo; identity and times).

#include <cmath>
#include <optional>
#include <string>

#include "core/db/records.h"
#include "core/lib/json_fields.h"

namespace remdex {

// `renewFrom`: absent or null is nothing (a renewal from the due date); "done" is kept; any
// other text reads as "due", as an unknown status reads as active; another type is a fault.
template <typename Json>
std::optional<std::string> read_renew_from(const Json& object) {
    auto value = json_fields::optional_text(object, "renewFrom");
    if (!value) return std::nullopt;
    return std::string(*value == renew_from_done ? renew_from_done : renew_from_due);
}

// Reads the shared members of `value` (an object) into `record`, which has fields of the same
// names: BackupDeadline or Item. Throws json_fields::JsonShapeError for a missing required
// member or a wrong type.
template <typename Json, typename Record>
void read_deadline_members(const Json& value, Record& record) {
    using namespace json_fields;
    if (!value.is_object()) throw JsonShapeError();
    record.kind = required_text(value, "kind");
    record.title = required_text(value, "title");
    record.category = required_text(value, "category");
    record.due_date = required_text(value, "dueDate");
    record.due_time = optional_text(value, "dueTime");
    record.start_date = optional_text(value, "startDate");
    record.recurrence_months = optional_integer(value, "recurrenceMonths");
    for (const auto& r : required_array(value, "reminders")) record.reminders.push_back(integer(r));
    record.hint = optional_text(value, "hint");
    record.notes = optional_text(value, "notes");
    record.amount = optional_number(value, "amount");
    record.status = required_text(value, "status");
    if (const Json* steps = optional_array(value, "checklist"))
        for (const auto& step : *steps) record.checklist.push_back(read_step(step));
    record.end_date = optional_text(value, "endDate");
    record.theme = optional_text(value, "theme");
    record.repeat_weeks = optional_integer(value, "repeatWeeks");
    record.renew_from = read_renew_from(value);
}

// An amount as both files write it: a value that is not finite is null.
inline nlohmann::ordered_json amount_json(const std::optional<double>& amount) {
    return amount && std::isfinite(*amount) ? nlohmann::ordered_json(*amount) : nlohmann::ordered_json(nullptr);
}

// `renewFrom` goes out only for the rule that is not the default, so that files stay as older
// versions wrote them for every deadline that renews from its due date.
inline void write_renew_from(nlohmann::ordered_json& object, const std::optional<std::string>& renew_from) {
    if (renews_from_done(renew_from)) object["renewFrom"] = renew_from_done;
}

}  // namespace remdex
