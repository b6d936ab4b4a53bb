#include "core/alerts/notification_identity.h"

#include <unistd.h>

#include <fstream>
#include <span>
#include <string_view>
#include <system_error>

#include "core/lib/desktop_entry.h"
#include "core/lib/executable.h"

namespace remdex {
namespace assets {
std::span<const unsigned char> find_embedded(std::string_view name);
}

namespace {

// Written beside the target and renamed over it, so a reader never sees half a file.
std::expected<void, std::string> write_file(const std::filesystem::path& target, std::span<const char> bytes) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    auto temporary = target;
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return std::unexpected("cannot write " + temporary.string());
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return std::unexpected("cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected(ec.message());
    }
    return {};
}

}  // namespace

std::filesystem::path desktop_entry_path(AppState& state) {
    return state.platform().desktop_entries_folder() / (state.config().app_id + ".desktop");
}

std::string desktop_entry_text(const std::filesystem::path& executable, const std::filesystem::path& icon) {
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Remdex\n";
    if (!executable.empty()) text += "Exec=" + desktop_exec_argument(executable.string()) + "\n";
    if (!icon.empty()) text += "Icon=" + desktop_entry_value(icon.string()) + "\n";
    // Also the program's launcher: the desktop lists it with its notification settings.
    text +=
        "Terminal=false\n"
        "X-GNOME-UsesNotifications=true\n";
    return text;
}

std::expected<void, std::string> register_notification_identity(AppState& state) {
    auto folder = state.platform().app_data_folder();
    auto icon = folder / notification_icon_name;
    auto bytes = assets::find_embedded(notification_icon_name);
    std::string icon_error;
    if (bytes.empty()) {
        icon_error = "notification icon missing from the build";
    } else if (auto written = write_file(icon, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
               !written) {
        icon_error = written.error();
    }
    auto executable = running_executable().value_or(std::filesystem::path());
    if (install_kind(executable) == "installer") {
        // An installed copy has the package's entry, with its menu categories and themed icon;
        // one of ours (left by an earlier portable copy) would hide it.
        std::error_code ignored;
        std::filesystem::remove(desktop_entry_path(state), ignored);
        if (!icon_error.empty()) return std::unexpected(icon_error);
        return {};
    }
    // The entry is written without its icon when the file could not be.
    std::string entry = desktop_entry_text(executable, icon_error.empty() ? icon : std::filesystem::path());
    auto written = write_file(desktop_entry_path(state), {entry.data(), entry.size()});
    if (!icon_error.empty()) return std::unexpected(icon_error);
    if (!written) return std::unexpected(written.error());
    return {};
}

}  // namespace remdex
