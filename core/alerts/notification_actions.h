#pragma once
// The buttons of the reminders: "C’est fait", "Ouvrir" and "Plus tard" on one deadline's
// notification, "Ouvrir" alone on a grouped one. Their keys come back from the desktop when pressed.

#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/platform.h"

namespace remdex {

// One deadline: complete it, open its detail sheet (also a click on the body), or put its
// reminders off until tomorrow.
NotificationActions deadline_notification_actions(std::int64_t deadline_id);
// Several deadlines in one notification: open the list (also a click on the body).
NotificationActions grouped_notification_actions();

struct ActionRequest {
    enum class Kind { complete, open, snooze };
    Kind kind;
    std::optional<std::int64_t> deadline_id;  // none: the list
};

// The request behind a key made above; nullopt for anything else.
std::optional<ActionRequest> parse_action_key(const std::string& key);

}  // namespace remdex
