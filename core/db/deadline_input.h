#pragma once
// What the interface sends to save one deadline (and what a restored backup turns into).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/records.h"

namespace remdex {

struct DeadlineInput {
    std::optional<std::int64_t> id;  // nothing: create
    std::string kind;
    std::string title;
    std::string category;
    std::string due_date;
    std::optional<std::string> due_time;
    std::optional<std::vector<Step>> checklist;  // nothing: an edit keeps the stored one
    std::optional<std::string> start_date;
    std::optional<std::int64_t> recurrence_months;
    std::optional<std::string> renew_from;  // "due" or "done"; nothing: "due"
    std::vector<std::int64_t> reminders;
    std::optional<std::string> hint;
    std::optional<std::string> notes;
    std::optional<double> amount;
    std::optional<std::string> photo;  // a data URL
    bool remove_photo = false;
    std::optional<std::string> end_date;
    std::optional<std::string> theme;
    std::optional<std::int64_t> repeat_weeks;
};

// Reads the JSON object: members in any order, unknown ones ignored, optional ones absent or
// null. A missing required member or one of the wrong type is described in the error.
std::expected<DeadlineInput, std::string> parse_deadline_input(const nlohmann::json& input);

}  // namespace remdex
