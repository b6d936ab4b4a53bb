#pragma once
// The alert refresh: what to notify now, the counts for the badge, "alerts-updated".

#include <cstdint>

#include "core/lib/app_state.h"

namespace remdex {

struct AlertCounts {
    std::int64_t urgent = 0;
    std::int64_t overdue = 0;
};

AlertCounts refresh_alerts(AppState& state);

}  // namespace remdex
