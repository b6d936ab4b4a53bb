/*
 * Gives descriptors a single owner and opens folders that only the current user can enter. A
 * folder is created or found by name, then judged through its open descriptor, so a later change
 * of the name cannot alter what was checked.
 */
#include "core/lib/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace remdex {

// Leaves -1 behind, so the moved-from object closes nothing.
FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// The descriptor is forgotten before the call, so the destructor does not close it again, even
// when this close fails.
int FileDescriptor::close() { return ::close(std::exchange(fd_, -1)); }

std::string system_error_text(int error) { return std::generic_category().message(error); }

std::expected<FileDescriptor, std::string> open_private_folder(const std::filesystem::path& folder) {
    // An existing name is accepted here, whatever it is; the open and the checks below decide
    // whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_error_text(errno));
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(system_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(system_error_text(ENOTDIR));
    if (info.st_uid != ::geteuid()) return std::unexpected(system_error_text(EACCES));
    // Ours, but perhaps left open by something else: close it to other users.
    if ((info.st_mode & 0077) != 0 && ::fchmod(fd.get(), 0700) != 0) return std::unexpected(system_error_text(errno));
    return fd;
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> octets) {
    std::size_t written = 0;
    while (written < octets.size()) {
        // A write may take only part: if 4 of 10 octets go through, the next round starts at the
        // fifth.
        ssize_t n = ::write(fd, octets.data() + written, octets.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace remdex
