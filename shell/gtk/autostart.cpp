/*
 * Builds, reads, replaces and deletes the desktop entry that starts the program at login. No state
 * is held in memory: the file itself is the setting, looked up afresh by each query. Filesystem
 * failures come back as text in the std::expected result.
 */
#include "shell/gtk/autostart.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/lib/desktop_entry.h"

namespace remdex::gtk {

std::string autostart_entry(const std::filesystem::path& executable) {
    std::ostringstream out;
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Remdex\n"
        << "Exec=" << desktop_exec_argument(executable.string()) << " --hidden\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    return out.str();
}

std::filesystem::path autostart_file(const std::filesystem::path& config_dir, std::string_view app_id) {
    return config_dir / "autostart" / (std::string(app_id) + ".desktop");
}

std::expected<bool, std::string> autostart_query(const std::filesystem::path& file) {
    std::error_code ec;
    // A missing file and a failed lookup both give false; only ec tells them apart.
    if (!std::filesystem::exists(file, ec)) {
        if (ec) return std::unexpected(ec.message());
        return false;
    }
    std::ifstream in(file);
    if (!in) return std::unexpected("Lecture impossible : " + file.string());
    std::string line;
    while (std::getline(in, line)) {
        // Only these exact lines switch it off; an entry with neither counts as enabled.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

std::expected<void, std::string> autostart_write(const std::filesystem::path& file,
                                                 const std::filesystem::path& executable) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    // Written beside the target, so the rename replaces the entry in one step and a failed write
    // leaves the old one intact.
    auto temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << autostart_entry(executable);
        // Closing flushes the buffer, so a late write error still reaches the check below.
        out.close();
        if (!out) return std::unexpected("Écriture impossible : " + temporary.string());
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

std::expected<void, std::string> autostart_remove(const std::filesystem::path& file) {
    std::error_code ec;
    // A file already gone sets no error, so removing twice succeeds.
    std::filesystem::remove(file, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

}  // namespace remdex::gtk
