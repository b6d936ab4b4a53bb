#include "core/lib/private_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace remdex {

std::expected<FileDescriptor, std::string> open_private_subfolder(const std::filesystem::path& parent,
                                                                  const std::string& name) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return std::unexpected(error.message());
    return open_private_folder(parent / name);
}

std::expected<void, std::string> write_private_file(const FileDescriptor& folder, const std::string& name,
                                                    std::span<const std::uint8_t> octets, bool durable) {
    // No O_TRUNC before the checks: a file that is not ours stays as it was. O_NONBLOCK keeps a
    // planted pipe from blocking the open; it is then refused as not a regular file.
    FileDescriptor fd(
        ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.valid()) return std::unexpected(system_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_error_text(errno));
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return std::unexpected(system_error_text(EACCES));
    if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(system_error_text(errno));
    if (auto written = write_all(fd.get(), octets); !written) return written;
    // An earlier file of ours may have been left readable by others.
    if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(system_error_text(errno));
    if (durable && ::fsync(fd.get()) != 0) return std::unexpected(system_error_text(errno));
    if (fd.close() != 0) return std::unexpected(system_error_text(errno));
    return {};
}

}  // namespace remdex
