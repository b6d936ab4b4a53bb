/*
 * Turns the JSON sent for one deadline into a DeadlineInput, or into a French sentence naming the
 * first fault. The field readers throw on a wrong shape, and the exceptions are caught here so
 * that callers see only an expected value.
 */
#include "core/db/deadline_input.h"

#include "core/lib/json_fields.h"

namespace remdex {

// Checks shapes, plus the allowed words of renewFrom. The date and time texts are not parsed here,
// so a value that passes may still hold an impossible date.
std::expected<DeadlineInput, std::string> parse_deadline_input(const nlohmann::json& input) {
    if (!input.is_object()) return std::unexpected(std::string("un objet est attendu"));
    using namespace json_fields;
    DeadlineInput in;
    // Members are read in this order: the first fault is the one reported.
    try {
        in.id = optional_integer(input, "id");
        in.kind = required_text(input, "kind");
        in.title = required_text(input, "title");
        in.category = required_text(input, "category");
        in.due_date = required_text(input, "dueDate");
        in.due_time = optional_text(input, "dueTime");
        // An absent list leaves in.checklist without a value, which keeps the stored steps on an
        // edit. An empty array sets an empty list, which replaces them.
        if (const auto* steps = optional_array(input, "checklist")) {
            try {
                std::vector<Step> checklist;
                for (const auto& step : *steps) checklist.push_back(read_step(step));
                in.checklist = std::move(checklist);
            } catch (const JsonShapeError& fault) {
                // A fault inside a step is caught here, before the outer handler. A bad done
                // member gets its own description, and other faults get one sentence about the
                // step's text.
                return std::unexpected(fault.member() == "done"
                                           ? french_description(fault)
                                           : std::string("chaque étape de `checklist` doit avoir un texte `text`"));
            }
        }
        in.start_date = optional_text(input, "startDate");
        in.recurrence_months = optional_integer(input, "recurrenceMonths");
        in.renew_from = optional_text(input, "renewFrom");
        // An absent or null value passes and counts as due.
        if (in.renew_from && *in.renew_from != renew_from_due && *in.renew_from != renew_from_done)
            return std::unexpected(std::string("`renewFrom` doit valoir « due », « done » ou null"));
        in.reminders = required_integers(input, "reminders");
        in.hint = optional_text(input, "hint");
        in.notes = optional_text(input, "notes");
        in.amount = optional_number(input, "amount");
        in.photo = optional_text(input, "photo");
        in.remove_photo = optional_flag(input, "removePhoto");
        in.end_date = optional_text(input, "endDate");
        in.theme = optional_text(input, "theme");
        in.repeat_weeks = optional_integer(input, "repeatWeeks");
    } catch (const JsonShapeError& fault) {
        return std::unexpected(french_description(fault));
    }
    return in;
}

}  // namespace remdex
