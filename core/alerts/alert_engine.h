#pragma once
// The alert refresh: which reminders to show now, the counts for the badge, "alerts-updated".

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "core/lib/app_state.h"

namespace remdex {

struct AlertCounts {
    std::int64_t urgent = 0;   // not agenda, due within 7 days, overdue included
    std::int64_t overdue = 0;  // not agenda, due before today
};

// {"urgent": …, "overdue": …}, in that order.
nlohmann::ordered_json to_json(const AlertCounts& counts);

// One refresh: counts the active deadlines, shows and records the reminders that are due,
// updates the indicators and emits "alerts-updated". Safe from any thread; the database
// lock is held for the database work only. A poisoned lock gives zeros and does nothing.
AlertCounts refresh_alerts(AppState& state);

// "Plus tard": the deadline's reminders are put off until tomorrow at the reminder hour, when
// it is reminded once more; meanwhile it is still counted but shows nothing.
std::expected<void, std::string> snooze_reminders(AppState& state, std::int64_t deadline_id);

}  // namespace remdex
