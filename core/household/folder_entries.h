#pragma once
// What a name in the household folder is. Sync programs put more than the members' files
// there: their own temporary files while a file is on its way, and conflict copies beside a
// member's file when two versions met. Each is recognised by its name alone.

#include <optional>
#include <string>
#include <string_view>

namespace remdex {

enum class EntryKind {
    member,      // another member's file: read, and counts as a member
    copy,        // a sync program's copy of a member's file (or of ours): read, never a member
    partial,     // a file still being copied or written: not read yet
    own,         // this computer's file
    unrelated,   // anything else: our probe and temporary file, other people's files
};

struct FolderEntry {
    EntryKind kind = EntryKind::unrelated;
    std::optional<std::string> device;  // the 12-digit id of the member whose file it is or copies
};

// `own_device` is this computer's device id.
FolderEntry classify_entry(std::string_view name, std::string_view own_device);

}  // namespace remdex
