#include "core/household/folder_entries.h"

#include <algorithm>
#include <array>

namespace remdex {
namespace {

constexpr std::string_view prefix = "remdex-";
constexpr std::string_view extension = ".json";
constexpr std::size_t device_digits = 12;

bool is_device_id(std::string_view text) {
    return text.size() == device_digits &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Endings with which sync programs and downloaders mark a file not yet complete.
bool has_partial_ending(std::string_view name) {
    constexpr std::array endings = {std::string_view(".tmp"), std::string_view(".part"), std::string_view(".partial"),
                                    std::string_view(".crdownload"), std::string_view(".download"),
                                    std::string_view("~")};
    return std::ranges::any_of(endings, [&](std::string_view ending) { return name.ends_with(ending); });
}

}  // namespace

FolderEntry classify_entry(std::string_view name, std::string_view own_device) {
    const std::string own_file = std::string(prefix) + std::string(own_device) + std::string(extension);
    // Our own probe and our own file half-written by an interrupted run are ours to replace.
    if (name == ".remdex-test" || name == own_file + ".tmp") return {};
    const bool ours_by_name = name.find(prefix) != std::string_view::npos;
    // ".syncthing.x.tmp", "~x", "x.part", ".~lock", "x.json.tmp" of another member's write.
    if (name.starts_with('.') || name.starts_with('~') || has_partial_ending(name))
        return ours_by_name ? FolderEntry{EntryKind::partial, std::nullopt} : FolderEntry{};
    if (!name.starts_with(prefix) || !name.ends_with(extension) || name.size() < prefix.size() + extension.size())
        return {};

    std::string_view stem = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    if (stem.size() >= device_digits && is_device_id(stem.substr(0, device_digits))) {
        std::string device(stem.substr(0, device_digits));
        // Whatever follows the id is a sync program's mark: ".sync-conflict-20270104-061500-ABCDEFG",
        // " (Léa's conflicted copy 2027-01-04)", " (conflicted copy 2027-01-04 061500)", "-LAPTOP", " (1)".
        if (stem.size() > device_digits) return {EntryKind::copy, std::move(device)};
        if (device == own_device) return {EntryKind::own, std::move(device)};
        return {EntryKind::member, std::move(device)};
    }
    // A name without an id: a member file when it carries no conflict mark, else a copy.
    if (stem.find("conflict") != std::string_view::npos) return {EntryKind::copy, std::nullopt};
    return {EntryKind::member, std::nullopt};
}

}  // namespace remdex
