#pragma once
// A file written into an owner-only folder of the temporary folder every user of the machine
// shares: the update package handed to the installer, the copy of a document opened outside.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "core/lib/private_files.h"

namespace remdex {

// The owner-only folder `name` under `parent`, created (with `parent`) when missing.
std::expected<FileDescriptor, std::string> open_private_subfolder(const std::filesystem::path& parent,
                                                                  const std::string& name);

// Writes `octets` as the file `name` of the open folder, owner-only: never through a link,
// never into something that is not a regular file or that someone else owns (a planted file
// stays as it was); our own earlier file of that name is replaced. `durable` waits until the
// octets are on disk. Failures answer the system's text.
std::expected<void, std::string> write_private_file(const FileDescriptor& folder, const std::string& name,
                                                    std::span<const std::uint8_t> octets, bool durable);

}  // namespace remdex
