#include "core/documents/document_commands.h"

#include "core/lib/not_built.h"

namespace remdex {

CommandResult command_get_photo(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_list_attachments(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_add_attachment(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_delete_attachment(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_get_attachment_data(AppState&, const Args&) { return not_built_yet(); }
CommandResult command_open_attachment(AppState&, const Args&) { return not_built_yet(); }

}  // namespace remdex
