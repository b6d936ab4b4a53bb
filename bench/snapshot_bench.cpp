// get_snapshot over 10,000 deadlines and 200 history rows, with its JSON text, against the
// bare queries it runs and the same rows dumped by the sqlite3 command's JSON mode. The text
// is written directly (the window's answer); the tree-then-dump path is measured beside it.
// Prints the times and the ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <random>

#include "core/db/records.h"
#include "core/db/schema.h"
#include "core/db/settings.h"
#include "core/db/snapshot_commands.h"
#include "shell/headless/headless_platform.h"

using namespace remdex;

namespace {

// The static local is filled by the first call and returned by later ones, so the benchmarks and
// paired_ratio share one database built once per run. The folder left by an earlier run is removed
// first, which keeps the row counts at 10,000 and 200 instead of letting them grow.
std::filesystem::path bench_folder() {
    static std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / "remdex-bench-snapshot";
        std::filesystem::remove_all(f);
        auto db = open_database(f);
        // A throw here leaves the static uninitialised, so the next call would run the whole
        // lambda again.
        if (!db) throw std::runtime_error(db.error());
        (void)(*db)->execute_batch("BEGIN");
        auto insert = (*db)->prepare(
            "INSERT INTO deadlines (kind, title, category, due_date, recurrence_months, reminders, notes, amount,"
            " created_at, updated_at, uid, checklist) VALUES ('assurance', ?1, 'maison', ?2, 12, '[30,7,1,0]',"
            " 'Police n° 123', 420.5, '2026-01-01T08:00:00', '2026-01-01T08:00:00', lower(hex(randomblob(16))),"
            " '[{\"text\":\"Comparer les offres\",\"done\":false}]')");
        // The seed is fixed and the standard defines the generator's sequence, so one build gets
        // the same dates on each run and its timings stay comparable.
        std::mt19937 random(7);
        for (int i = 0; i < 10000; ++i) {
            char due[16];
            // Years run from 2026 to 2029. Days stop at 28, so the date exists in every month,
            // February included.
            std::snprintf(due, sizeof due, "20%02d-%02d-%02d", 26 + static_cast<int>(random() % 4),
                          1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28));
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the reset comes before the binds.
            insert->reset();
            insert->bind(1, "Échéance " + std::to_string(i)).bind(2, std::string(due));
            (void)insert->run();
        }
        auto history = (*db)->prepare(
            "INSERT INTO history (deadline_id, kind, title, category, due_date, done_at) VALUES (?1, 'assurance',"
            " 'Assurance', 'maison', '2025-06-01', ?2)");
        for (int i = 0; i < 200; ++i) {
            char done[32];
            // The dates cycle through months and days: i = 30 gives month 1 + 30 % 12 = 7 and day
            // 1 + 30 % 28 = 3, so 2025-07-03.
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

// Filled by RatioReporter and read by main once the benchmarks have run; zero means no figure
// arrived. The values are in milliseconds, whatever the names say, because each benchmark is
// registered with that unit. The sqlite3 run has no CPU figure here: its work happens in a child
// process, outside the benchmark's own CPU clock.
double snapshot_ns = 0, tree_ns = 0, queries_ns = 0, sqlite_ns = 0;
double snapshot_cpu = 0, tree_cpu = 0, queries_cpu = 0;

// A fresh application state with its own connection to the shared database. Member order matters:
// state is constructed from platform and clock, so both must be declared above it, and they are
// destroyed after it.
struct BenchApp {
    BenchApp() : platform(bench_folder()), state(Config{}, platform, clock) {
        state.attach_database(std::move(*open_database(bench_folder())));
    }
    HeadlessPlatform platform;
    SystemClock clock;
    AppState state;
};

// The BenchApp is built before the loop, so opening the database is not timed; each iteration
// covers the reading and the writing of the text together.
void BM_get_snapshot(benchmark::State& st) {
    BenchApp app;
    for (auto _ : st) {
        auto text = get_snapshot_text(app.state, JsonOutput::utf8);
        if (!text) st.SkipWithError(text.error().c_str());
        // Keeps the compiler from dropping the work because its result is unused.
        benchmark::DoNotOptimize(text);
    }
}

// The writing alone, from records already read.
void BM_snapshot_writing(benchmark::State& st) {
    BenchApp app;
    auto snapshot = get_snapshot(app.state);
    for (auto _ : st) {
        std::string text = snapshot_json_text(*snapshot, JsonOutput::utf8);
        benchmark::DoNotOptimize(text);
    }
}

// The former answer: the ordered tree built member by member, then written.
void BM_snapshot_tree(benchmark::State& st) {
    BenchApp app;
    for (auto _ : st) {
        // The records are read inside the loop, unlike in BM_snapshot_writing, so this time
        // compares directly with BM_get_snapshot.
        auto snapshot = get_snapshot(app.state);
        std::string text = to_json(*snapshot).dump();
        benchmark::DoNotOptimize(text);
    }
}

// What get_snapshot reads: the weekly series the roll-forward looks at, the all-deadlines
// query, the history and the settings, into records.
void BM_snapshot_queries(benchmark::State& st) {
    BenchApp app;
    for (auto _ : st) {
        // Taken and given back in each iteration, so the cost of locking counts as part of the
        // queries.
        auto guard = app.state.lock_db();
        auto weekly = query_active_weekly_deadlines(guard->db());
        benchmark::DoNotOptimize(weekly);
        auto deadlines = query_all_deadlines(guard->db());
        auto history = query_history(guard->db());
        auto settings = all_settings(guard->db());
        if (!deadlines || !history || !settings) st.SkipWithError("query failed");
        benchmark::DoNotOptimize(deadlines);
        benchmark::DoNotOptimize(history);
        benchmark::DoNotOptimize(settings);
    }
}

// Needs a sqlite3 command that knows -json on the PATH. The time includes starting a shell and the
// program and opening the file, which the in-process benchmarks do not pay for.
void BM_sqlite3_json(benchmark::State& st) {
    auto file = bench_folder() / "remdex.db";
    // The SQL stands in double quotes for the shell, so its own 'done' reaches sqlite3 intact.
    // Output goes to /dev/null: the JSON is produced, but no terminal slows it down.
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

// Counts CPU time of the calling thread alone, so waiting and other threads' work are left out.
// For example 1 s and 500,000,000 ns give 1000 + 500 = 1500 ms.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The two measured in turns, so that a busy spell of the machine weighs on both alike:
// the median over the rounds of get_snapshot's CPU time divided by its queries' CPU time.
double paired_ratio(int rounds) {
    BenchApp app;
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        double start = thread_cpu_ms();
        {
            // The block ends before the clock is read, so freeing the records and the lock counts
            // as query time, and the lock is no longer held when get_snapshot_text runs on the
            // same state.
            auto guard = app.state.lock_db();
            auto weekly = query_active_weekly_deadlines(guard->db());
            auto deadlines = query_all_deadlines(guard->db());
            auto history = query_history(guard->db());
            auto settings = all_settings(guard->db());
            benchmark::DoNotOptimize(deadlines);
        }
        double queries = thread_cpu_ms() - start;
        start = thread_cpu_ms();
        auto text = get_snapshot_text(app.state, JsonOutput::utf8);
        benchmark::DoNotOptimize(text);
        double snapshot = thread_cpu_ms() - start;
        ratios.push_back(snapshot / queries);
    }
    std::sort(ratios.begin(), ratios.end());
    // With 21 rounds this is index 10, with ten ratios on either side; an even count would give
    // the upper of the two middle values.
    return ratios[ratios.size() / 2];
}

// Copies the medians into the globals on their way to the console, then lets the base class print
// the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            double ns = run.GetAdjustedRealTime();
            // The median of the repetitions: one slow turn on a shared machine says little.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            // The full name carries suffixes for the repetitions and the aggregate, hence the
            // substring searches. BM_snapshot_writing matches none of them and appears in the
            // table only.
            const std::string name = run.benchmark_name();
            double cpu = run.GetAdjustedCPUTime();
            if (name.find("get_snapshot") != std::string::npos) { snapshot_ns = ns; snapshot_cpu = cpu; }
            if (name.find("snapshot_tree") != std::string::npos) { tree_ns = ns; tree_cpu = cpu; }
            if (name.find("snapshot_queries") != std::string::npos) { queries_ns = ns; queries_cpu = cpu; }
            if (name.find("sqlite3_json") != std::string::npos) sqlite_ns = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

// Five repetitions give the median that RatioReporter picks out; with aggregates only, the single
// repetitions are not shown.
BENCHMARK(BM_get_snapshot)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_snapshot_writing)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_snapshot_tree)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_snapshot_queries)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sqlite3_json)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a command-line filter leaves its figure at zero, so this also
    // prevents a division by zero. The tree figure is not a divisor and simply prints as 0 when
    // absent.
    if (snapshot_ns > 0 && sqlite_ns > 0 && queries_ns > 0)
        std::cout << "get_snapshot: " << snapshot_ns << " ms, its bare queries: " << queries_ns
                  << " ms, sqlite3 -json: " << sqlite_ns << " ms, tree then dump: " << tree_ns << " ms\n"
                  << "ratio (get_snapshot / queries) = " << snapshot_ns / queries_ns
                  << ", ratio (get_snapshot / sqlite3) = " << snapshot_ns / sqlite_ns << "\n"
                  << "CPU time (steadier on a shared machine): get_snapshot " << snapshot_cpu << " ms, bare queries "
                  << queries_cpu << " ms, tree then dump " << tree_cpu << " ms, ratio (get_snapshot / queries) = "
                  << snapshot_cpu / queries_cpu << "\n";
    // Runs whatever the filter selected, and builds the database itself if no benchmark has done
    // so.
    std::cout << "paired rounds, median ratio (get_snapshot / queries) in CPU time = " << paired_ratio(21) << "\n";
    benchmark::Shutdown();
    return 0;
}
