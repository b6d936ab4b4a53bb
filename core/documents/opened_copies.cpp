#include "core/documents/opened_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace remdex {
namespace {

constexpr const char* folder_name = "remdex-documents";

std::string system_error_text(int error) { return std::generic_category().message(error); }

// Closes on every path out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, so that a failing close is reported.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Opens the folder without following a link, and refuses one owned by someone else.
std::expected<FileDescriptor, std::string> open_private_folder(const std::filesystem::path& folder) {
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
        ssize_t n = ::write(fd, octets.data() + written, octets.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::string opened_file_name(std::int64_t attachment_id, std::string_view name) {
    std::string file = std::to_string(attachment_id) + "-";
    file.reserve(file.size() + name.size());
    for (char c : name) {
        switch (c) {
            case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
                file += '_';
                break;
            default: file += c;
        }
    }
    return file;
}

std::expected<std::filesystem::path, std::string> write_opened_copy(const std::filesystem::path& temp_folder,
                                                                     const std::string& file_name,
                                                                     std::span<const std::uint8_t> octets) {
    std::error_code error;
    std::filesystem::create_directories(temp_folder, error);
    if (error) return std::unexpected(error.message());

    const std::filesystem::path folder = temp_folder / folder_name;
    auto folder_fd = open_private_folder(folder);
    if (!folder_fd) return std::unexpected(folder_fd.error());

    // No O_TRUNC here: a file that turns out not to be ours must be left as it was. O_NONBLOCK
    // keeps a planted pipe from blocking the open; it is then refused as not a regular file.
    FileDescriptor fd(::openat(folder_fd->get(), file_name.c_str(),
                               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.valid()) return std::unexpected(system_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_error_text(errno));
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return std::unexpected(system_error_text(EACCES));
    if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(system_error_text(errno));
    if (auto written = write_all(fd.get(), octets); !written) return std::unexpected(written.error());
    if (fd.close() != 0) return std::unexpected(system_error_text(errno));
    return folder / file_name;
}

}  // namespace remdex
