#pragma once
// Writing a backup file, restoring one, and wiping the program's data.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "core/backup/backup_format.h"
#include "core/lib/database.h"
#include "core/lib/app_state.h"

namespace remdex {

// "Remdex-sauvegarde-YYYY-MM-DD.json" for the given date.
std::string backup_file_name(const std::string& date);

// Streams the backup into "<file>.tmp" and moves it over `file`, so a failed export never
// leaves a partial file under the final name. Takes the database lock for the whole export
// (the data must not change between two documents).
std::expected<void, std::string> write_backup_file(AppState& state, const std::filesystem::path& file,
                                                   const BackupProgress& progress = {});

// Adds the file's deadlines through the normal save and document add, marking done the ones
// saved as done. Refused files change nothing; a refused deadline or document stops the
// restore with its message, the ones before it stay. Answers the number of deadlines in the
// file. The caller holds the lock.
std::expected<std::int64_t, std::string> restore_backup(Database& db, const std::string& text, const std::string& now);

// The same restore read from a file as a stream: one deadline at a time, each photo and
// document decoded from the file straight into the database, so memory stays bounded by the
// largest document whatever the file's size. A fault of the text met after some deadlines
// were restored keeps them. `progress` counts the octets of the file read. The system's text
// when the file cannot be opened. The caller holds the lock.
std::expected<std::int64_t, std::string> restore_backup_file(Database& db, const std::filesystem::path& file,
                                                           const std::string& now,
                                                           const BackupProgress& progress = {});

// Deletes every deadline, document, tombstone, history row, reminder memory and setting but
// `autostart_initialized`, restarts the numbering, compacts the file and writes the settings of
// a new installation. The caller holds the lock.
std::expected<void, std::string> reset_all_data(Database& db);

}  // namespace remdex
