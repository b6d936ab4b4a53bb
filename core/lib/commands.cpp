#include "core/lib/commands.h"

#include <algorithm>


namespace remdex {
namespace {

std::string_view expected_type(ArgType type) {
    switch (type) {
        case ArgType::integer: return "un entier est attendu";
        case ArgType::text: return "un texte est attendu";
        case ArgType::object: return "un objet est attendu";
        case ArgType::array: return "une liste est attendue";
        case ArgType::integer_or_null: return "un entier ou null est attendu";
    }
    return "";
}

bool has_type(const nlohmann::json& value, ArgType type) {
    switch (type) {
        // Only JSON integers in the signed 64-bit range: 1.5 and 2^63 are refused.
        case ArgType::integer:
            return value.is_number_integer() &&
                   (!value.is_number_unsigned() ||
                    value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
        case ArgType::text: return value.is_string();
        case ArgType::object: return value.is_object();
        case ArgType::array: return value.is_array();
        case ArgType::integer_or_null: return value.is_null() || has_type(value, ArgType::integer);
    }
    return false;
}

}  // namespace

std::expected<void, std::string> decode_arguments(const Command& command, const nlohmann::json& args) {
    static const nlohmann::json no_arguments = nlohmann::json::object();
    // Null counts as an empty object: fine for a command without arguments, otherwise the first
    // declared one is reported missing.
    const nlohmann::json& given = args.is_null() ? no_arguments : args;
    if (!given.is_object())
        return std::unexpected("Arguments invalides pour la commande `" + std::string(command.name) +
                               "` : un objet est attendu");
    for (const auto& argument : command.args) {
        auto found = given.find(argument.name);
        std::string where = "`" + std::string(argument.name) + "` pour la commande `" + std::string(command.name) + "`";
        if (found == given.end()) return std::unexpected("Argument manquant " + where);
        if (!has_type(*found, argument.type))
            return std::unexpected("Argument invalide " + where + " : " + std::string(expected_type(argument.type)));
        // Runs after the type test, so a check can rely on the JSON type.
        if (argument.check) {
            if (auto checked = argument.check(*found); !checked)
                return std::unexpected("Argument invalide " + where + " : " + checked.error());
        }
    }
    // Arguments the table does not declare are ignored.
    return {};
}

std::string unknown_command_message(std::string_view name) {
    return "Commande inconnue : " + std::string(name);
}

}  // namespace remdex
