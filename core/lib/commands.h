#pragma once
// The one table of commands the interface can send, and the dispatcher that decodes
// their arguments and runs them. The desktop bridge and the devbridge both serve it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/app_state.h"

namespace remdex {

using ordered_json = nlohmann::ordered_json;
using CommandResult = std::expected<ordered_json, std::string>;

enum class ArgType { integer, text, object, array, integer_or_null };
enum class RunsOn { main, worker };

// Decoded arguments: every declared argument is present and of its declared type.
class Args {
public:
    explicit Args(const nlohmann::json& raw) : raw_(raw) {}
    std::int64_t integer(std::string_view name) const { return raw_.at(name).get<std::int64_t>(); }
    std::optional<std::int64_t> integer_or_null(std::string_view name) const {
        const auto& value = raw_.at(name);
        return value.is_null() ? std::nullopt : std::optional<std::int64_t>(value.get<std::int64_t>());
    }
    std::string text(std::string_view name) const { return raw_.at(name).get<std::string>(); }
    const nlohmann::json& value(std::string_view name) const { return raw_.at(name); }

private:
    const nlohmann::json& raw_;
};

struct ArgSpec {
    std::string_view name;
    ArgType type;
    // Deeper shape check for structured arguments; its text ends up in the decoding error.
    std::expected<void, std::string> (*check)(const nlohmann::json&) = nullptr;
};

using Handler = CommandResult (*)(AppState&, const Args&);
// Whether a successful call starts the follow-up task.
using FollowUpRule = bool (*)(const Args&, const ordered_json& result);

struct Command {
    std::string_view name;
    std::vector<ArgSpec> args;
    RunsOn runs_on;
    FollowUpRule follow_up;  // nullptr: never
    Handler handler;
};

// Checks presence and type of every argument in table order; the first fault names the
// argument and the command.
std::expected<void, std::string> decode_arguments(const Command& command, const nlohmann::json& args);

// The error a shell answers for a name that is not in the table.
std::string unknown_command_message(std::string_view name);

}  // namespace remdex
