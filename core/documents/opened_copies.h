#pragma once
// Copies of documents written for the system's default handler to open.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace remdex {

// "<id>-<name>" with / \ : * ? " < > | each replaced by "_", cut to 255 octets on a character
// boundary (the extension kept).
std::string opened_file_name(std::int64_t attachment_id, std::string_view name);

// Writes the octets to `temp_folder`/remdex-documents/`file_name`, replacing an earlier copy,
// and answers the file's path. The temporary folder is shared by every user of the machine, so
// the folder is kept owner-only (0700) and nothing is written through a folder or file that
// another user owns or that is a symbolic link. Failures are the system's error text.
std::expected<std::filesystem::path, std::string> write_opened_copy(const std::filesystem::path& temp_folder,
                                                                     const std::string& file_name,
                                                                     std::span<const std::uint8_t> octets);

}  // namespace remdex
