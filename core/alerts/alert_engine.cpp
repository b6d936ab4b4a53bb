#include "core/alerts/alert_engine.h"

namespace remdex {

// The reminder rules land with the alerts work; until then a refresh counts nothing
// and says so to the page like the real one will.
AlertCounts refresh_alerts(AppState& state) {
    AlertCounts counts;
    state.platform().emit_event("alerts-updated", {{"urgent", counts.urgent}, {"overdue", counts.overdue}});
    return counts;
}

}  // namespace remdex
