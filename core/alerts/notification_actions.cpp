/*
 * Builds the buttons of a notification and turns the key of a pressed one back into a request. A
 * key is a prefix followed by the deadline's id, or one fixed word for the list. Both directions
 * use the same constants, so a positive id survives the round trip: 42 becomes "complete:42" and
 * is read back as complete, 42.
 */
#include "core/alerts/notification_actions.h"

#include <charconv>
#include <string_view>

#include "core/i18n/language.h"

namespace remdex {
namespace {

constexpr std::string_view complete_prefix = "complete:";
constexpr std::string_view open_prefix = "open:";
constexpr std::string_view snooze_prefix = "snooze:";
constexpr std::string_view open_list_key = "open-list";

// A positive decimal id and nothing else.
std::optional<std::int64_t> read_id(std::string_view text) {
    std::int64_t id = 0;
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars stops at the first non-digit, so "12x" is refused by the end check, and a number
    // too large for 64 bits by the error. Leading zeros pass: "007" is 7.
    if (error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
    return id;
}

}  // namespace

NotificationActions deadline_notification_actions(std::int64_t deadline_id) {
    std::string id = std::to_string(deadline_id);
    std::string open = std::string(open_prefix) + id;
    return {{{std::string(complete_prefix) + id, translate("C’est fait")},
             {open, translate("Ouvrir")},
             {std::string(snooze_prefix) + id, translate("Plus tard")}},
            open};
}

NotificationActions grouped_notification_actions() {
    return {{{std::string(open_list_key), translate("Ouvrir")}}, std::string(open_list_key)};
}

std::optional<ActionRequest> parse_action_key(const std::string& key) {
    std::string_view text = key;
    // Cannot be confused with a deadline's key, because "open-list" lacks the colon of "open:".
    if (text == open_list_key) return ActionRequest{ActionRequest::Kind::open, std::nullopt};
    if (text.starts_with(complete_prefix)) {
        if (auto id = read_id(text.substr(complete_prefix.size()))) return ActionRequest{ActionRequest::Kind::complete, id};
        return std::nullopt;
    }
    if (text.starts_with(open_prefix)) {
        if (auto id = read_id(text.substr(open_prefix.size()))) return ActionRequest{ActionRequest::Kind::open, id};
        return std::nullopt;
    }
    if (text.starts_with(snooze_prefix)) {
        if (auto id = read_id(text.substr(snooze_prefix.size()))) return ActionRequest{ActionRequest::Kind::snooze, id};
    }
    return std::nullopt;
}

}  // namespace remdex
