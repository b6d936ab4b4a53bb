#include "core/calendar/export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/calendar/ics.h"

namespace remdex {
namespace {

std::expected<void, std::string> write_file(const std::filesystem::path& file, const std::string& content) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(file.c_str(), "wb"), std::fclose);
    if (!out) return std::unexpected(std::string(std::strerror(errno)));
    if (std::fwrite(content.data(), 1, content.size(), out.get()) != content.size())
        return std::unexpected(std::string(std::strerror(errno)));
    // Closing flushes: a full disk shows up here, not later.
    if (std::fclose(out.release()) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

}  // namespace

std::filesystem::path export_folder(Platform& platform) {
    std::filesystem::path folder;
    if (auto downloads = platform.downloads_folder())
        folder = *downloads;
    else if (auto documents = platform.documents_folder())
        folder = *documents;
    else
        folder = platform.home_folder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::expected<std::filesystem::path, std::string> export_ics_file(AppState& state) {
    std::string document;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        auto built = build_ics(guard->db());
        if (!built) return std::unexpected(built.error());
        document = std::move(*built);
    }
    auto file = export_folder(state.platform()) / ics_file_name;
    if (auto written = write_file(file, document); !written) return std::unexpected(written.error());
    return file;
}

}  // namespace remdex
