#pragma once
// install_update: download the pending offer, verify it, put it in place and restart.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "core/lib/app_state.h"

namespace remdex {

inline constexpr const char* up_to_date_message = "Remdex est déjà à jour";
inline constexpr const char* update_missing_message = "Mise à jour introuvable";
inline constexpr const char* incomplete_message = "Le fichier reçu est incomplet";
inline constexpr const char* not_a_program_message = "Le fichier reçu n'est pas un programme Linux";
inline constexpr const char* not_a_package_message = "Le fichier reçu n'est pas un paquet Debian";
inline constexpr std::size_t smallest_package = 1024;
// Folder of the downloaded installer under the temporary folder.
inline constexpr const char* update_folder_name = "remdex-update";

using RenameFile = std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

struct InstallOptions {
    // How the portable swap renames; empty means the file system's rename (tests make one fail).
    RenameFile rename;
    // Between answering "restarting" and ending the process.
    std::chrono::milliseconds exit_delay{800};
};

// The whole command. `executable` is the running program's file, or the error finding it;
// tests pass a file in a temporary folder. On success the process is asked to exit with
// code 0 after `exit_delay`, from a task of the state, and "restarting" is returned.
std::expected<std::string, std::string> install_update(AppState& state,
                                                       const std::expected<std::filesystem::path, std::string>& executable,
                                                       const InstallOptions& options = {});

// The executable's siblings of the portable swap: "remdex" → "remdex.exe.new", "remdex.exe.old".
std::filesystem::path new_executable_path(const std::filesystem::path& executable);
std::filesystem::path old_executable_path(const std::filesystem::path& executable);

// The text between single quotes for /bin/sh, embedded quotes included.
std::string shell_quote(std::string_view text);

// Portable kind: write "exe.new", swap it in through "exe.old" (undone when the second rename
// fails), then start the program again after a short delay.
std::expected<void, std::string> install_portable(AppState& state, std::span<const std::uint8_t> package,
                                                  const std::filesystem::path& executable, const RenameFile& rename);

// Installer kind: write the Debian package into the owner-only update folder and hand it to
// the system's package installation (which asks the user for the rights), waiting for it. A
// refusal or a failure there is returned and leaves this process running as it was; on
// success the program is started again after a short delay.
std::expected<void, std::string> install_with_installer(AppState& state, std::span<const std::uint8_t> package,
                                                        const std::string& version,
                                                        const std::filesystem::path& executable);

}  // namespace remdex
