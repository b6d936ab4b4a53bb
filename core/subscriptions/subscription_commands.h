#pragma once
// Commands of the calendars that come in: subscribing to an address, importing a file, the
// list, reading again, removing, and their events for the days the agenda shows.

#include "core/lib/commands.h"

namespace remdex {

CommandResult command_calendar_subscribe(AppState& state, const Args& args);
CommandResult command_calendar_import(AppState& state, const Args& args);
CommandResult command_calendar_subscriptions(AppState& state, const Args& args);
CommandResult command_calendar_refresh(AppState& state, const Args& args);
CommandResult command_calendar_unsubscribe(AppState& state, const Args& args);
CommandResult command_calendar_occurrences(AppState& state, const Args& args);

}  // namespace remdex
