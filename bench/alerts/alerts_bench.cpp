// One alert refresh over 10,000 active deadlines (nothing to send: every reminder of the
// day is already recorded), against the bare active-deadlines query. Prints both and the ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "core/alerts/alert_engine.h"
#include "core/db/records.h"
#include "core/db/schema.h"
#include "core/db/settings.h"
#include "shell/headless/headless_platform.h"

using namespace remdex;

namespace {

// Fixed so that results do not depend on the day of the run: 10:00 is one hour past the
// notify_hour of 9 stored below, and the seeded due dates of 2025 and 2026 lie on both sides of
// it.
const LocalTime bench_now{2026, 3, 10, 10, 0, 0};

// The static lambda seeds the database once per process. Later calls return only the path, so each
// BenchApp opens the same rows. The old folder is removed first, or a second run would add another
// 10,000.
std::filesystem::path bench_folder() {
    static std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / "remdex-bench-alerts";
        std::filesystem::remove_all(f);
        auto db = open_database(f);
        if (!db) throw std::runtime_error(db.error());
        (void)(*db)->execute_batch("BEGIN");
        (void)put_setting(**db, "notifications", "1");
        (void)put_setting(**db, "notify_hour", "9");
        // Prepared once and run inside the open transaction, so the inserts share a single commit.
        auto insert = (*db)->prepare(
            "INSERT INTO deadlines (kind, title, category, due_date, reminders, created_at, updated_at, uid)"
            " VALUES ('assurance', ?1, 'maison', ?2, '[30,7,1,0]', '2026-01-01T08:00:00', '2026-01-01T08:00:00',"
            " lower(hex(randomblob(16))))");
        for (int i = 0; i < 10000; ++i) {
            // Spread over two years around today, so that some are overdue, some near, most far.
            int day = i % 730;
            char due[16];
            // Days stop at 28, so the date is valid in every month. For day 434: year 2026,
            // remainder 69, month 1 + 69 / 31 = 3, day 1 + 69 % 28 = 14, giving 2026-03-14.
            std::snprintf(due, sizeof due, "%04d-%02d-%02d", 2025 + day / 365, 1 + (day % 365) / 31,
                          1 + (day % 365) % 28);
            insert->reset();
            insert->bind(1, "Échéance " + std::to_string(i)).bind(2, std::string(due));
            (void)insert->run();
        }
        (void)(*db)->execute_batch("COMMIT");
        return f;
    }();
    return folder;
}

// The members' order matters: state is built from platform and clock, so it must be declared after
// them, and it is destroyed before them.
struct BenchApp {
    BenchApp() : platform(bench_folder()), clock(bench_now), state(Config{}, platform, clock) {
        state.attach_database(std::move(*open_database(bench_folder())));
        refresh_alerts(state);  // the first refresh records (and shows) what is due today
    }
    HeadlessPlatform platform;
    FixedClock clock;
    AppState state;
};

// Filled by RatioReporter and read by main once the runs end. Zero means that the benchmark did
// not run.
double refresh_ms = 0, query_ms = 0;

void BM_refresh_alerts(benchmark::State& st) {
    BenchApp app;
    for (auto _ : st) benchmark::DoNotOptimize(refresh_alerts(app.state));
}

void BM_active_query(benchmark::State& st) {
    BenchApp app;
    for (auto _ : st) {
        // Taken inside the loop, so the cost of the lock counts in the query's time.
        auto guard = app.state.lock_db();
        auto rows = query_active_deadlines(guard->db());
        benchmark::DoNotOptimize(rows);
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.benchmark_name().find("refresh_alerts") != std::string::npos) refresh_ms = run.GetAdjustedCPUTime();
            if (run.benchmark_name().find("active_query") != std::string::npos) query_ms = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_refresh_alerts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_active_query)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A command-line filter can leave out either benchmark, and then there is no ratio to print.
    if (refresh_ms > 0 && query_ms > 0)
        std::cout << "alert refresh: " << refresh_ms << " ms CPU, active-deadlines query: " << query_ms
                  << " ms CPU, ratio (refresh / query) = " << refresh_ms / query_ms << "\n";
    benchmark::Shutdown();
    return 0;
}
