#pragma once
// Files in folders that other computers or people also write to (the household folder): a
// planted link or a FIFO must not make us write elsewhere, block, or read without end.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace remdex {

// The whole content of a regular file of at most `max_octets` octets, opened without following
// a link and without waiting on a FIFO or a device; the reason in a short text otherwise.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& file, std::size_t max_octets);

// Creates `file` anew with `text`, never through a link: whatever already has that name (a file
// of an interrupted run, a link, a FIFO) is removed first, and the creation is exclusive.
// The system's text on failure; nothing is left behind then.
std::expected<void, std::string> create_new_file(const std::filesystem::path& file, std::string_view text);

// Writes "<file>.tmp" with create_new_file, then moves it over `file` (replacing a link there,
// never following it): readers see the old or the new text, whole.
std::expected<void, std::string> replace_file(const std::filesystem::path& file, std::string_view text);

}  // namespace remdex
