#include "core/documents/opened_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/lib/private_files.h"
#include "core/lib/unicode_text.h"

namespace remdex {
namespace {

constexpr const char* folder_name = "remdex-documents";
constexpr std::size_t max_file_name_octets = 255;  // NAME_MAX of the usual file systems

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
    if (file.size() <= max_file_name_octets) return file;
    // Names are counted in characters when stored; the file system counts octets. Cut the
    // stem on a character boundary and keep the extension, which tells the desktop what opens it.
    std::string_view whole(file);
    std::size_t dot = whole.rfind('.');
    std::string_view extension = dot != std::string_view::npos && whole.size() - dot <= 16 ? whole.substr(dot) : "";
    std::string_view stem = whole.substr(0, whole.size() - extension.size());
    std::string cut(first_octets(stem, max_file_name_octets - extension.size()));
    cut += extension;
    return cut;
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
