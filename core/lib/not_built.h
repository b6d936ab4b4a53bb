#pragma once
// Answer of a command whose feature has not landed in this build yet.

#include "core/lib/commands.h"

namespace remdex {

inline CommandResult not_built_yet() {
    return std::unexpected(std::string("Cette fonction n’est pas encore disponible"));
}

}  // namespace remdex
