/*
 * Four command handlers with one common signature, passing requests on to the alert refresh and
 * the platform's notification calls.
 */
#pragma once
// Commands of the alerts.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_refresh_alerts(AppState& state, const Args& args);
CommandResult command_test_notification(AppState& state, const Args& args);
CommandResult command_notification_permission(AppState& state, const Args& args);
CommandResult command_open_notification_settings(AppState& state, const Args& args);

}  // namespace remdex
