/*
 * Declares the commands that read, add, delete and open documents, each answering JSON or an error
 * text.
 */
#pragma once
// Commands of the documents.

#include "core/lib/commands.h"

namespace remdex {

// Takes the deadline's id as "id"; the commands on one document take "attachmentId".
CommandResult command_get_photo(AppState& state, const Args& args);
CommandResult command_list_attachments(AppState& state, const Args& args);
CommandResult command_add_attachment(AppState& state, const Args& args);
CommandResult command_delete_attachment(AppState& state, const Args& args);
CommandResult command_get_attachment_data(AppState& state, const Args& args);
CommandResult command_open_attachment(AppState& state, const Args& args);

}  // namespace remdex
