// get_snapshot over 10,000 deadlines and 200 history rows, with its JSON text, against the
// same rows dumped by the sqlite3 command's JSON mode. Prints both and their ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>

#include "core/db/schema.h"
#include "core/db/snapshot_commands.h"
#include "shell/headless/headless_platform.h"

using namespace remdex;

namespace {

std::filesystem::path bench_folder() {
    static std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / "remdex-bench-snapshot";
        std::filesystem::remove_all(f);
        auto db = open_database(f);
        if (!db) throw std::runtime_error(db.error());
        (void)(*db)->execute_batch("BEGIN");
        auto insert = (*db)->prepare(
            "INSERT INTO deadlines (kind, title, category, due_date, recurrence_months, reminders, notes, amount,"
            " created_at, updated_at, uid, checklist) VALUES ('assurance', ?1, 'maison', ?2, 12, '[30,7,1,0]',"
            " 'Police n° 123', 420.5, '2026-01-01T08:00:00', '2026-01-01T08:00:00', lower(hex(randomblob(16))),"
            " '[{\"text\":\"Comparer les offres\",\"done\":false}]')");
        std::mt19937 random(7);
        for (int i = 0; i < 10000; ++i) {
            char due[16];
            std::snprintf(due, sizeof due, "20%02d-%02d-%02d", 26 + static_cast<int>(random() % 4),
                          1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28));
            insert->reset();
            insert->bind(1, "Échéance " + std::to_string(i)).bind(2, std::string(due));
            (void)insert->run();
        }
        auto history = (*db)->prepare(
            "INSERT INTO history (deadline_id, kind, title, category, due_date, done_at) VALUES (?1, 'assurance',"
            " 'Assurance', 'maison', '2025-06-01', ?2)");
        for (int i = 0; i < 200; ++i) {
            char done[32];
            std::snprintf(done, sizeof done, "2025-%02d-%02dT10:00:00", 1 + i % 12, 1 + i % 28);
            history->reset();
            history->bind(1, std::int64_t{i + 1}).bind(2, std::string(done));
            (void)history->run();
        }
        (void)(*db)->execute_batch("COMMIT");
        return f;
    }();
    return folder;
}

double snapshot_ns = 0, sqlite_ns = 0;

void BM_get_snapshot(benchmark::State& st) {
    auto folder = bench_folder();
    HeadlessPlatform platform(folder);
    SystemClock clock;
    AppState state(Config{}, platform, clock);
    state.attach_database(std::move(*open_database(folder)));
    for (auto _ : st) {
        auto snapshot = get_snapshot(state);
        std::string text = to_json(*snapshot).dump();
        benchmark::DoNotOptimize(text);
    }
}

void BM_sqlite3_json(benchmark::State& st) {
    auto file = bench_folder() / "remdex.db";
    std::string command =
        "sqlite3 -json '" + file.string() +
        "' \"SELECT id, kind, title, category, due_date, start_date, recurrence_months, reminders, hint, notes,"
        " amount, photo IS NOT NULL, status, completed_at, created_at, updated_at, due_time, uid, checklist,"
        " (SELECT COUNT(*) FROM attachments a WHERE a.deadline_id = deadlines.id), end_date, theme, repeat_weeks"
        " FROM deadlines ORDER BY status = 'done', due_date ASC;"
        " SELECT id, deadline_id, kind, title, category, due_date, done_at FROM history ORDER BY done_at DESC LIMIT 200;"
        " SELECT key, value FROM settings;\" > /dev/null";
    for (auto _ : st) {
        int rc = std::system(command.c_str());
        if (rc != 0) st.SkipWithError("sqlite3 command failed");
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            double ns = run.GetAdjustedRealTime();
            if (run.benchmark_name().find("get_snapshot") != std::string::npos) snapshot_ns = ns;
            if (run.benchmark_name().find("sqlite3_json") != std::string::npos) sqlite_ns = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_get_snapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sqlite3_json)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (snapshot_ns > 0 && sqlite_ns > 0)
        std::cout << "get_snapshot: " << snapshot_ns << " ms, sqlite3 -json: " << sqlite_ns
                  << " ms, ratio (get_snapshot / sqlite3) = " << snapshot_ns / sqlite_ns << "\n";
    benchmark::Shutdown();
    return 0;
}
