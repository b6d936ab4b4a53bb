// One household sync against two other members of 10,000 deadlines each: the first run
// (everything is new) and an unchanged run (everything is read, nothing written).
// Run: household_sync_bench [ITEMS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "core/db/schema.h"
#include "core/db/settings.h"
#include "core/household/household_file.h"
#include "core/household/sync.h"
#include "shell/headless/headless_platform.h"

using namespace remdex;

namespace {

// Two 64-bit draws give 32 hex digits, and the 33rd char holds the terminating zero.
std::string random_uid(std::mt19937_64& random) {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return text;
}

// The generator is taken by reference so that its state moves on between calls. With a copy, both
// members would get the same uids and their items would no longer be distinct.
void write_member(const std::filesystem::path& file, const std::string& device, int items, std::mt19937_64& random) {
    FileContent content;
    content.app = household_app;
    content.device = device;
    content.device_name = "pc-" + device;
    content.exported_at = "2026-03-10T08:00:00";
    for (int i = 0; i < items; ++i) {
        Item item;
        item.uid = random_uid(random);
        item.kind = "assurance";
        item.title = "Échéance " + std::to_string(i);
        item.category = "maison";
        item.due_date = "2026-04-01";
        item.reminders = {30, 7, 1, 0};
        item.notes = "Une note de quelques mots";
        item.amount = 12.5;
        item.status = "active";
        item.checklist = {{"Appeler", false}, {"Payer", true}};
        item.updated_at = "2026-03-01T10:00:00";
        content.deadlines.push_back(std::move(item));
    }
    // One tombstone per ten items (1,000 for 10,000), each with a freshly drawn uid rather than
    // that of an item above.
    for (int i = 0; i < items / 10; ++i) content.tombstones.push_back({random_uid(random), "2026-02-01T00:00:00"});
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a sync reads it.
    std::ofstream(file, std::ios::binary) << household_file_text(content);
}

double seconds_of(auto work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
    // The process id keeps two runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("remdex-sync-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "shared");
    // A constant seed gives the same uids on every run, so timings compare like with like.
    std::mt19937_64 random(42);
    write_member(dir / "shared" / "remdex-0000000000aa.json", "0000000000aa", items, random);
    write_member(dir / "shared" / "remdex-0000000000bb.json", "0000000000bb", items, random);

    HeadlessPlatform platform(dir / "root", dir / "data");
    // One hour after the members' exported_at, so both files date from the recent past.
    FixedClock clock(LocalTime{2026, 3, 10, 9, 0, 0});
    AppState state(Config{}, platform, clock);
    auto db = open_database(dir / "data");
    if (!db) return std::fprintf(stderr, "%s\n", db.error().c_str()), 1;
    // Must come before attach_database, which takes the handle out of db.
    if (!put_setting(**db, "household_dir", (dir / "shared").string())) return 1;
    state.attach_database(std::move(*db));

    // The lock is taken inside the timed work. A failure ends the program here, so no time is
    // printed for a sync that failed.
    auto sync = [&] {
        auto guard = state.lock_db();
        auto result = sync_household(state, guard->db());
        if (!result) std::fprintf(stderr, "%s\n", result.error().c_str()), std::exit(1);
        return *result;
    };
    SyncResult first, second;
    // The order counts: the second call measures an unchanged run only because the first has
    // already stored both members' items in the same database.
    double first_time = seconds_of([&] { first = sync(); });
    double unchanged_time = seconds_of([&] { second = sync(); });
    std::printf("two members of %d items each\n", items);
    std::printf("first run:     %.3f s (added %lld)\n", first_time, static_cast<long long>(first.added));
    std::printf("unchanged run: %.3f s (added %lld, updated %lld, deleted %lld)\n", unchanged_time,
                static_cast<long long>(second.added), static_cast<long long>(second.updated),
                static_cast<long long>(second.deleted));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
