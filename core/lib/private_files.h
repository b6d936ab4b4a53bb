#pragma once
// Files the program writes under the temporary folder every user of the machine shares:
// an owner-only folder that is never reached through a link, and a file descriptor that closes itself.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace remdex {

// Closes on every path out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, so that a failing close is reported.
    int close();

private:
    int fd_;
};

// The system's text for an errno value.
std::string system_error_text(int error);

// Creates the folder owner-only if it is missing and opens it without following a link; refuses
// one that is not a folder or is owned by someone else, and closes one of ours left open to others.
std::expected<FileDescriptor, std::string> open_private_folder(const std::filesystem::path& folder);

// Writes every octet, retrying interrupted writes.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> octets);

}  // namespace remdex
