/*
 * Routes a page's call: unknown names and arguments that do not decode are answered at once, the
 * rest run here or on a worker.
 */
#include "core/app/dispatcher.h"

#include "core/app/command_table.h"

namespace remdex {

void dispatch(AppState& state, WorkerPool& workers, const std::string& name, const nlohmann::json& args, Reply reply) {
    const Command* command = find_command(name);
    if (!command) {
        reply(std::unexpected(unknown_command_message(name)));
        return;
    }
    if (auto decoded = decode_arguments(*command, args); !decoded) {
        reply(std::unexpected(decoded.error()));
        return;
    }
    if (command->runs_on == RunsOn::main) {
        reply(run_command(state, *command, args));
        return;
    }
    // The job may outlive this call, so it owns args and reply; state is only borrowed and must
    // outlive it.
    workers.post([&state, command, args, reply = std::move(reply)] { reply(run_command(state, *command, args)); });
}

}  // namespace remdex
