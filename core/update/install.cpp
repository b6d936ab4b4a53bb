#include "core/update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/lib/private_copy.h"
#include "core/lib/private_files.h"
#include "core/update/download.h"
#include "core/update/pending_update.h"
#include "core/update/signature_check.h"
#include "core/update/update_check.h"

namespace remdex {
namespace {

// Flushed to disk before it is renamed over the program: a crash must not leave a torn file.
std::expected<void, std::string> write_program(int fd, std::span<const std::uint8_t> octets, mode_t mode) {
    if (::ftruncate(fd, 0) != 0) return std::unexpected(system_error_text(errno));
    if (auto written = write_all(fd, octets); !written) return written;
    if (::fchmod(fd, mode) != 0) return std::unexpected(system_error_text(errno));
    if (::fsync(fd) != 0) return std::unexpected(system_error_text(errno));
    return {};
}

// The temporary folder is shared by every user of the machine: the update folder is kept
// owner-only and is never reached through a link or a folder someone else owns.
std::expected<FileDescriptor, std::string> open_update_folder(const std::filesystem::path& temp_folder) {
    return open_private_subfolder(temp_folder, update_folder_name);
}

// The version names a file: only a plain name is accepted from the server.
bool usable_in_file_name(std::string_view version) {
    if (version.empty() || version.size() > 64 || version.front() == '.') return false;
    for (char c : version) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_linux_program(std::span<const std::uint8_t> package) {
    return package.size() >= 4 && package[0] == 0x7f && package[1] == 'E' && package[2] == 'L' && package[3] == 'F';
}

// An ar archive whose first member is "debian-binary", as every Debian package starts.
bool is_debian_package(std::span<const std::uint8_t> package) {
    constexpr std::string_view start = "!<arch>\ndebian-binary";
    return package.size() >= start.size() && std::equal(start.begin(), start.end(), package.begin());
}

std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return error;
}

}  // namespace

std::filesystem::path new_executable_path(const std::filesystem::path& executable) {
    return std::filesystem::path(executable).replace_extension("exe.new");
}

std::filesystem::path old_executable_path(const std::filesystem::path& executable) {
    return std::filesystem::path(executable).replace_extension("exe.old");
}

std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::expected<void, std::string> install_portable(AppState& state, std::span<const std::uint8_t> package,
                                                  const std::filesystem::path& executable, const RenameFile& rename) {
    const auto next = new_executable_path(executable);
    const auto previous = old_executable_path(executable);
    const std::string write_failure = "Impossible d'écrire la mise à jour : ";
    const std::string replace_failure = "Impossible de remplacer Remdex : ";

    struct stat current {};
    const mode_t mode = ::stat(executable.c_str(), &current) == 0 ? ((current.st_mode & 0777) | 0700) : 0755;
    FileDescriptor fd(::open(next.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!fd.valid()) return std::unexpected(write_failure + system_error_text(errno));
    if (auto written = write_program(fd.get(), package, mode); !written)
        return std::unexpected(write_failure + written.error());
    if (fd.close() != 0) return std::unexpected(write_failure + system_error_text(errno));

    std::error_code ignored;
    std::filesystem::remove(previous, ignored);
    // The program keeps its name throughout: "exe.old" is a second name of the same file, and
    // the new program then replaces the first name in one rename. A stop between the two steps
    // leaves the old program whole where it was. Only a file system without links goes
    // through the old rename, which leaves the name empty for a moment.
    const bool linked = ::link(executable.c_str(), previous.c_str()) == 0;
    if (!linked) {
        const int error = errno;
        if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != EXDEV)
            return std::unexpected(replace_failure + system_error_text(error));
        if (auto moved = rename(executable, previous)) return std::unexpected(replace_failure + moved.message());
    }
    if (auto error = rename(next, executable)) {
        // Put the running program's file back, so the next start still finds it.
        if (linked)
            std::filesystem::remove(previous, ignored);
        else
            (void)rename(previous, executable);
        return std::unexpected(replace_failure + error.message());
    }

    if (auto started = state.platform().start_detached("sleep 2; " + shell_quote(executable.string())); !started)
        return std::unexpected("Mise à jour installée, mais relance impossible : " + started.error());
    return {};
}

std::expected<void, std::string> install_with_installer(AppState& state, std::span<const std::uint8_t> package,
                                                        const std::string& version,
                                                        const std::filesystem::path& executable) {
    const std::string save_failure = "Impossible d'enregistrer la mise à jour : ";
    auto folder = open_update_folder(state.platform().temp_folder());
    if (!folder) return std::unexpected(folder.error());
    if (!usable_in_file_name(version)) return std::unexpected(save_failure + system_error_text(EINVAL));

    // apt takes a local file for a package by its ".deb" ending.
    const std::string name = "Remdex_" + version + "_setup.deb";
    // Written whole to disk before the installer reads it.
    if (auto written = write_private_file(*folder, name, package, true); !written)
        return std::unexpected(save_failure + written.error());

    // Blocks this worker until the user answered and the system installed it (or refused):
    // the program keeps running meanwhile and stays as it is when anything fails.
    const auto setup = state.platform().temp_folder() / update_folder_name / name;
    if (auto installed = state.platform().install_system_package(setup); !installed)
        return std::unexpected(installed.error());
    // The package replaced our file on disk; this process ends shortly and the new one starts.
    if (auto started = state.platform().start_detached("sleep 2; " + shell_quote(executable.string())); !started)
        return std::unexpected("Mise à jour installée, mais relance impossible : " + started.error());
    return {};
}

std::expected<std::string, std::string> install_update(AppState& state,
                                                       const std::expected<std::filesystem::path, std::string>& executable,
                                                       const InstallOptions& options) {
    auto pending = pending_update_slot().get();
    if (!pending) {
        auto checked = check_for_update(state, executable ? *executable : std::filesystem::path());
        if (!checked) return std::unexpected(checked.error());
        if (!*checked) return std::unexpected(std::string(up_to_date_message));
        pending = pending_update_slot().get();
        if (!pending) return std::unexpected(std::string(update_missing_message));
    }

    auto package = download_package(state, pending->url);
    if (!package) return std::unexpected(package.error());
    if (package->size() < smallest_package) return std::unexpected(std::string(incomplete_message));

    if (auto verified = check_update_signature(state.config().update_public_key, pending->signature, *package);
        !verified)
        return std::unexpected(verified.error());

    state.platform().emit_event("update-installing", pending->info.version);
    // An installed copy receives a Debian package, a portable one the program itself.
    const bool installer = pending->info.kind == "installer";
    if (installer && !is_debian_package(*package)) return std::unexpected(std::string(not_a_package_message));
    if (!installer && !is_linux_program(*package)) return std::unexpected(std::string(not_a_program_message));

    if (!executable) return std::unexpected(executable.error());
    if (executable->empty()) return std::unexpected(system_error_text(ENOENT));

    auto installed = installer ? install_with_installer(state, *package, pending->info.version, *executable)
                         : install_portable(state, *package, *executable, options.rename ? options.rename : rename_file);
    if (!installed) return std::unexpected(installed.error());

    state.spawn_task([&state, delay = options.exit_delay] {
        std::this_thread::sleep_for(delay);
        state.platform().exit_process(0);
    });
    return std::string("restarting");
}

}  // namespace remdex
