// Another computer's member file in the household folder: read, and merged by a real sync.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/household/household_file.h"
#include "core/household/membership.h"
#include "core/household/sync.h"
#include "core/lib/clock.h"
#include "core/lib/dates.h"
#include "core/db/settings.h"
#include "shell/headless/headless_platform.h"
#include "tests/fuzz/fuzz_database.h"

namespace {

// A literal that does not parse aborts, so a mistyped stamp stops the run at once instead of
// passing on a zeroed time.
remdex::LocalTime stamp(const char* text) {
    remdex::LocalTime t{};
    if (!remdex::parse_stamp(text, t)) std::abort();
    return t;
}

// state is constructed from platform and clock, and members are built in declaration order, so
// both have to stay above it.
struct SyncBench {
    std::filesystem::path folder = remdex::fuzzing::scratch_folder("household-folder");
    remdex::HeadlessPlatform platform{remdex::fuzzing::scratch_folder("household-root")};
    remdex::FixedClock clock{stamp("2026-03-10T09:00:00")};
    remdex::AppState state{remdex::Config{}, platform, clock};
};

SyncBench& bench() {
    static SyncBench instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using namespace remdex;

    // A refused text ends the input here, before the folder and the database are touched.
    auto content = parse_household_file(text);
    if (!content) return 0;
    auto again = parse_household_file(household_file_text(*content));
    if (!again || again->deadlines.size() != content->deadlines.size() ||
        again->tombstones.size() != content->tombstones.size())
        std::abort();
    if (content_fingerprint(content->deadlines, content->tombstones, content->themes).size() != 64) std::abort();

    // The same text as the only other member's file, merged into an empty database.
    SyncBench& b = bench();
    // Emptying also deletes the settings, so household_dir has to be stored again below for each
    // input.
    Database& db = fuzzing::fuzz_database("household");
    fuzzing::empty_database(db);
    {
        // The unnamed stream closes at the end of the statement, so the whole text is on disk
        // before the sync reads it; trunc drops a longer previous input.
        std::ofstream(b.folder / "remdex-0123456789ab.json", std::ios::binary | std::ios::trunc) << text;
    }
    if (!put_setting(db, "household_dir", b.folder.string())) std::abort();
    (void)sync_household(b.state, db);
    return 0;
}
