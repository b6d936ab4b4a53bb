#include "core/documents/opened_copies.h"

#include "core/lib/private_copy.h"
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
    auto folder = open_private_subfolder(temp_folder, folder_name);
    if (!folder) return std::unexpected(folder.error());
    if (auto written = write_private_file(*folder, file_name, octets, false); !written)
        return std::unexpected(written.error());
    return temp_folder / folder_name / file_name;
}

}  // namespace remdex
