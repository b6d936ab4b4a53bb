// A backup file the user picked: read, written back, and restored into a real database.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/backup/backup_format.h"
#include "core/backup/backup_ops.h"
#include "tests/fuzz/fuzz_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using namespace remdex;

    auto backup = parse_backup(text);
    if (!backup) {
        if (backup.error() != not_a_backup) std::abort();
        return 0;
    }
    // Our own writing of what was read is read back the same.
    auto again = parse_backup(backup_text(*backup));
    if (!again || again->deadlines.size() != backup->deadlines.size()) std::abort();

    Database& db = fuzzing::fuzz_database("backup");
    fuzzing::empty_database(db);
    auto restored = restore_backup(db, text, "2026-03-10T09:00:00");
    if (restored && *restored != static_cast<std::int64_t>(backup->deadlines.size())) std::abort();
    return 0;
}
