/*
 * Declares the handlers for the calendar export, the feed and the shared feeds, all with one
 * signature: state and arguments in, JSON or an error message out.
 */
#pragma once
// Commands of the calendar.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_export_ics(AppState& state, const Args& args);
CommandResult command_open_file(AppState& state, const Args& args);
CommandResult command_calendar_status(AppState& state, const Args& args);
CommandResult command_calendar_enable(AppState& state, const Args& args);
CommandResult command_calendar_disable(AppState& state, const Args& args);
// Fails when the subscription is off; the database lock is released before the platform's handler
// is called.
CommandResult command_calendar_open_here(AppState& state, const Args& args);
CommandResult command_shared_feeds(AppState& state, const Args& args);
CommandResult command_shared_feed_create(AppState& state, const Args& args);
CommandResult command_shared_feed_update(AppState& state, const Args& args);
CommandResult command_shared_feed_delete(AppState& state, const Args& args);

}  // namespace remdex
