#pragma once
// The snapshot's JSON text, written straight from the records in its fixed member order:
// byte for byte the text of to_json(snapshot).dump(), without building the tree first
// (the page asks for the whole snapshot at every start and reload).

#include <string>
#include <string_view>

#include "core/db/records.h"

namespace remdex {

enum class JsonOutput {
    utf8,   // as dump(): non-ASCII characters as they are
    ascii,  // as dump(-1, ' ', true, replace): every non-ASCII character as \uXXXX
};

std::string snapshot_json_text(const Snapshot& snapshot, JsonOutput output = JsonOutput::utf8);

// One JSON string, quoted and escaped as the JSON library writes it. Text that is not valid
// UTF-8 gets U+FFFD in place of each bad sequence, as the library's replace mode does.
void append_json_string(std::string& out, std::string_view text, JsonOutput output);

}  // namespace remdex
