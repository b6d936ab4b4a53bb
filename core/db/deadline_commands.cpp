/*
 * Connects the command dispatcher to the deadline operations. Each handler turns its arguments
 * into typed values, takes the database lock, runs one operation and converts the result to JSON
 * or passes its error text on. The lock guard lives until the handler returns, which gives the
 * operations the lock they expect their caller to hold.
 */
#include "core/db/deadline_commands.h"

#include "core/db/deadline_input.h"
#include "core/db/deadline_ops.h"
#include "core/db/store_deadline.h"

namespace remdex {
namespace {

// Gives the handlers that return a deadline one common form: the stored record as JSON, or the
// error unchanged.
CommandResult answer(const std::expected<Deadline, std::string>& result) {
    if (!result) return std::unexpected(result.error());
    return to_json(*result);
}

// The dispatcher checked every step before the handler runs.
std::vector<Step> read_steps(const nlohmann::json& array) {
    // read_step signals a malformed step by throwing and nothing here catches it, so the earlier
    // check is a precondition.
    std::vector<Step> steps;
    for (const auto& item : array) steps.push_back(read_step(item));
    return steps;
}

}  // namespace

// The follow-up task is started by the dispatcher after each successful answer below.

CommandResult command_save_deadline(AppState& state, const Args& args) {
    // Parsed before the lock is taken, so malformed input is refused without waiting for the
    // database.
    auto input = parse_deadline_input(args.value("input"));
    if (!input) return std::unexpected(input.error());
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    return answer(store_deadline(guard->db(), *input, state.now_text()));
}

CommandResult command_complete_deadline(AppState& state, const Args& args) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    const std::string now = state.now_text();  // today is taken from the same instant
    // The first ten characters of YYYY-MM-DDTHH:MM:SS are the date. Asking the clock a second time
    // could give another day around midnight.
    return answer(complete_deadline(guard->db(), args.integer("id"), now, now.substr(0, 10)));
}

CommandResult command_reactivate_deadline(AppState& state, const Args& args) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    return answer(reactivate_deadline(guard->db(), args.integer("id"), state.now_text()));
}

CommandResult command_delete_deadline(AppState& state, const Args& args) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    if (auto deleted = delete_deadline(guard->db(), args.integer("id"), state.now_text()); !deleted)
        return std::unexpected(deleted.error());
    // No record is left to return, so success is a JSON null.
    return ordered_json(nullptr);
}

CommandResult command_set_checklist(AppState& state, const Args& args) {
    auto steps = read_steps(args.value("steps"));
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    return answer(set_checklist(guard->db(), args.integer("id"), steps, state.now_text()));
}

std::expected<void, std::string> check_deadline_input(const nlohmann::json& input) {
    // Runs the same parser as command_save_deadline and drops the result, so the check and the
    // handler cannot disagree on what is valid.
    auto parsed = parse_deadline_input(input);
    if (!parsed) return std::unexpected(parsed.error());
    return {};
}

}  // namespace remdex
