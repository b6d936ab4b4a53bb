/*
 * Builds the calendar text from the database, then writes it to a folder of the user. The text is
 * complete before the file is touched, so a failed build leaves an earlier export as it was.
 */
#include "core/calendar/export.h"

#include "core/calendar/ics.h"
#include "core/lib/outside_files.h"

namespace remdex {

std::filesystem::path export_folder(Platform& platform) {
    std::filesystem::path folder;
    if (auto downloads = platform.downloads_folder())
        folder = *downloads;
    else if (auto documents = platform.documents_folder())
        folder = *documents;
    else
        folder = platform.home_folder();
    // Passing an error code keeps a failure to create the folder from throwing here.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::expected<std::filesystem::path, std::string> export_ics_file(AppState& state) {
    std::string document;
    {
        // Held only while the text is built; the file work runs without it.
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        auto built = build_ics(guard->db());
        if (!built) return std::unexpected(built.error());
        document = std::move(*built);
    }
    auto file = export_folder(state.platform()) / ics_file_name;
    // Written beside and moved over: a stop half-way never leaves a cut calendar in the user's folder.
    if (auto written = replace_file(file, document); !written) return std::unexpected(written.error());
    return file;
}

}  // namespace remdex
