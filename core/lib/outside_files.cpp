/*
 * Reads and writes files by descriptor, so that the checks apply to the very file that was opened.
 * Reading is bounded by the caller's limit even while the file grows. Replacing goes through a new
 * temporary file and a rename, and a failed step removes that temporary.
 */
#include "core/lib/outside_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>

#include "core/lib/private_files.h"

namespace remdex {

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& file, std::size_t max_octets) {
    // O_NONBLOCK lets the open of a FIFO return at once, so the file type check below can refuse
    // it.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(system_error_text(errno));
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_error_text(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
    if (static_cast<std::uint64_t>(info.st_size) > max_octets) return std::unexpected(std::string("file too large"));
    std::string text;
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    // The size may change while we read: never past the limit, whatever it grows to.
    while (true) {
        // Growing before each read on a full buffer keeps the requested length above zero, so a
        // result of 0 can only mean the end of the file. With a limit of 10 and a file of 10, the
        // buffer grows to 11 and the next read returns 0; an eleventh octet would fill it and be
        // refused.
        if (filled == text.size()) {
            if (text.size() >= max_octets + 1) return std::unexpected(std::string("file too large"));
            text.resize(std::min(max_octets + 1, text.size() + 65536));
        }
        ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > max_octets) return std::unexpected(std::string("file too large"));
    text.resize(filled);
    return text;
}

std::expected<void, std::string> create_new_file(const std::filesystem::path& file, std::string_view text) {
    // unlink removes a link itself, never what it points to.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return std::unexpected(system_error_text(errno));
    // O_EXCL makes this fail if the name has reappeared since the unlink. The umask narrows the
    // 0666 mode.
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::unexpected(system_error_text(errno));
    auto octets = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::expected<void, std::string> done = write_all(fd.get(), octets);
    if (done && ::fsync(fd.get()) != 0) done = std::unexpected(system_error_text(errno));
    // Closed by hand because the destructor drops the result. Each step runs only if the earlier
    // ones succeeded, so the first error is the one returned.
    if (done && fd.close() != 0) done = std::unexpected(system_error_text(errno));
    if (!done) ::unlink(file.c_str());
    return done;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::path temporary = file;
    // Same folder as the target, so the rename stays within one directory.
    temporary += ".tmp";
    if (auto written = create_new_file(temporary, text); !written) return written;
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        // Taken before the unlink, which may overwrite errno.
        std::string error = system_error_text(errno);
        ::unlink(temporary.c_str());
        return std::unexpected(error);
    }
    return {};
}

}  // namespace remdex
