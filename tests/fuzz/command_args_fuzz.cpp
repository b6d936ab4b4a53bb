// A call from the page: the command's name on the first line, its arguments (JSON) after it,
// decoded as the dispatcher does before anything runs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app/command_table.h"
#include "core/lib/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto newline = text.find('\n');
    const std::string name(text.substr(0, newline));
    const std::string_view body = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    using namespace remdex;

    // The bridge hands over whatever JSON the page sent; text that is not JSON never gets here.
    const nlohmann::json args = nlohmann::json::parse(body, nullptr, false);
    if (args.is_discarded()) return 0;

    const Command* command = find_command(name);
    if (!command) {
        if (unknown_command_message(name).find(name) == std::string::npos) std::abort();
        return 0;
    }
    auto decoded = decode_arguments(*command, args);
    if (!decoded) {
        if (decoded.error().find(command->name) == std::string::npos) std::abort();
        return 0;
    }
    // What decoded must be readable by the handlers' accessors without a throw.
    const nlohmann::json given = args.is_null() ? nlohmann::json::object() : args;
    const Args reader(given);
    for (const auto& argument : command->args) {
        switch (argument.type) {
            case ArgType::integer: (void)reader.integer(argument.name); break;
            case ArgType::integer_or_null: (void)reader.integer_or_null(argument.name); break;
            case ArgType::text: (void)reader.text(argument.name); break;
            case ArgType::object:
            case ArgType::array: (void)reader.value(argument.name); break;
        }
    }
    return 0;
}
