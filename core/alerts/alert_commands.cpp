#include "core/alerts/alert_commands.h"

#include "core/lib/not_built.h"

namespace remdex {

CommandResult command_refresh_alerts(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_test_notification(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_notification_permission(AppState&, const Args&) { return not_built_yet(); }

}  // namespace remdex
