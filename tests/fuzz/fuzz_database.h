#pragma once
// A real database for the targets that go past reading into saving: opened once in a folder of
// its own, emptied between inputs so that each input meets the same state.

#include <cstdlib>
#include <memory>

#include "core/db/schema.h"
#include "tests/fuzz/scratch.h"

namespace remdex::fuzzing {

inline Database& fuzz_database(const char* name) {
    static std::unique_ptr<Database> db = [&] {
        auto opened = open_database(scratch_folder(name));
        if (!opened) std::abort();
        // Durability is not what these targets look at; speed is.
        (void)(*opened)->execute_batch("PRAGMA synchronous = OFF");
        return std::move(*opened);
    }();
    return *db;
}

inline void empty_database(Database& db) {
    if (!db.execute_batch("DELETE FROM deadlines; DELETE FROM attachments; DELETE FROM tombstones; "
                          "DELETE FROM settings; DELETE FROM notified;"))
        std::abort();
}

}  // namespace remdex::fuzzing
