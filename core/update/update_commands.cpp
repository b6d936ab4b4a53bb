/*
 * Adapts the update functions to the command interface: an error text becomes the command's error,
 * nothing becomes JSON null and an offer becomes its JSON object. command_check_update asks the
 * server, while command_pending_update only reads what the slot holds.
 */
#include "core/update/update_commands.h"

#include "core/update/install.h"
#include "core/update/pending_update.h"
#include "core/update/update_check.h"

namespace remdex {

CommandResult command_check_update(AppState& state, const Args&) {
    auto executable = running_executable();
    // An unknown program path does not stop the check; an empty path stands in for it.
    auto found = check_for_update(state, executable ? *executable : std::filesystem::path());
    if (!found) return std::unexpected(found.error());
    if (!*found) return ordered_json(nullptr);
    return to_json(**found);
}

CommandResult command_pending_update(AppState&, const Args&) {
    auto pending = pending_update_slot().get();
    if (!pending) return ordered_json(nullptr);
    return to_json(pending->info);
}

CommandResult command_install_update(AppState& state, const Args&) {
    auto installed = install_update(state, running_executable());
    if (!installed) return std::unexpected(installed.error());
    return ordered_json(*installed);
}

}  // namespace remdex
