#include "core/db/deadline_input.h"

namespace remdex {
namespace {

using json = nlohmann::json;

bool is_int64(const json& value) {
    return value.is_number_integer() &&
           (!value.is_number_unsigned() || value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
}

std::string fault(const char* member, const char* expected) {
    return std::string("`") + member + "` doit être " + expected;
}

// Reads members one by one; the first fault is kept and reading stops mattering after it.
class Reader {
public:
    explicit Reader(const json& object) : object_(object) {}

    const std::optional<std::string>& error() const { return error_; }

    std::string required_text(const char* member) {
        const json* value = find(member);
        if (!value) {
            fail(std::string("`") + member + "` manquant");
            return {};
        }
        if (!value->is_string()) {
            fail(fault(member, "un texte"));
            return {};
        }
        return value->get<std::string>();
    }

    std::optional<std::string> optional_text(const char* member) {
        const json* value = find(member);
        if (!value || value->is_null()) return std::nullopt;
        if (!value->is_string()) {
            fail(fault(member, "un texte ou null"));
            return std::nullopt;
        }
        return value->get<std::string>();
    }

    std::optional<std::int64_t> optional_integer(const char* member) {
        const json* value = find(member);
        if (!value || value->is_null()) return std::nullopt;
        if (!is_int64(*value)) {
            fail(fault(member, "un entier ou null"));
            return std::nullopt;
        }
        return value->get<std::int64_t>();
    }

    std::optional<double> optional_number(const char* member) {
        const json* value = find(member);
        if (!value || value->is_null()) return std::nullopt;
        if (!value->is_number()) {
            fail(fault(member, "un nombre ou null"));
            return std::nullopt;
        }
        return value->get<double>();
    }

    bool flag(const char* member) {
        const json* value = find(member);
        if (!value || value->is_null()) return false;
        if (!value->is_boolean()) {
            fail(fault(member, "vrai ou faux"));
            return false;
        }
        return value->get<bool>();
    }

    std::vector<std::int64_t> integers(const char* member) {
        const json* value = find(member);
        if (!value) {
            fail(std::string("`") + member + "` manquant");
            return {};
        }
        if (!value->is_array()) {
            fail(fault(member, "une liste d’entiers"));
            return {};
        }
        std::vector<std::int64_t> result;
        for (const auto& item : *value) {
            if (!is_int64(item)) {
                fail(fault(member, "une liste d’entiers"));
                return {};
            }
            result.push_back(item.get<std::int64_t>());
        }
        return result;
    }

    std::optional<std::vector<Step>> steps(const char* member) {
        const json* value = find(member);
        if (!value || value->is_null()) return std::nullopt;
        if (!value->is_array()) {
            fail(fault(member, "une liste d’étapes ou null"));
            return std::nullopt;
        }
        std::vector<Step> result;
        for (const auto& item : *value) {
            auto text = item.is_object() ? item.find("text") : item.end();
            if (!item.is_object() || text == item.end() || !text->is_string()) {
                fail("chaque étape de `checklist` doit avoir un texte `text`");
                return std::nullopt;
            }
            Step step{text->get<std::string>(), false};
            if (auto done = item.find("done"); done != item.end() && !done->is_null()) {
                if (!done->is_boolean()) {
                    fail("`done` doit être vrai ou faux");
                    return std::nullopt;
                }
                step.done = done->get<bool>();
            }
            result.push_back(std::move(step));
        }
        return result;
    }

private:
    const json* find(const char* member) const {
        auto found = object_.find(member);
        return found == object_.end() ? nullptr : &*found;
    }
    void fail(std::string message) {
        if (!error_) error_ = std::move(message);
    }

    const json& object_;
    std::optional<std::string> error_;
};

}  // namespace

std::expected<DeadlineInput, std::string> parse_deadline_input(const nlohmann::json& input) {
    if (!input.is_object()) return std::unexpected(std::string("un objet est attendu"));
    Reader read(input);
    DeadlineInput in;
    in.id = read.optional_integer("id");
    in.kind = read.required_text("kind");
    in.title = read.required_text("title");
    in.category = read.required_text("category");
    in.due_date = read.required_text("dueDate");
    in.due_time = read.optional_text("dueTime");
    in.checklist = read.steps("checklist");
    in.start_date = read.optional_text("startDate");
    in.recurrence_months = read.optional_integer("recurrenceMonths");
    in.reminders = read.integers("reminders");
    in.hint = read.optional_text("hint");
    in.notes = read.optional_text("notes");
    in.amount = read.optional_number("amount");
    in.photo = read.optional_text("photo");
    in.remove_photo = read.flag("removePhoto");
    in.end_date = read.optional_text("endDate");
    in.theme = read.optional_text("theme");
    in.repeat_weeks = read.optional_integer("repeatWeeks");
    if (read.error()) return std::unexpected(*read.error());
    return in;
}

}  // namespace remdex
