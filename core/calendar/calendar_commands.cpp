#include "core/calendar/calendar_commands.h"

#include "core/lib/not_built.h"

namespace remdex {

CommandResult command_export_ics(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_open_file(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_calendar_status(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_calendar_enable(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_calendar_disable(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_calendar_open_here(AppState&, const Args&) { return not_built_yet(); }

}  // namespace remdex
