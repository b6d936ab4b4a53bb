// Memory of a large backup export and of its restore. Steps, so that each measured process does
// one thing:
//   backup_export_bench seed DIR MIB   fills DIR with deadlines carrying MIB MiB of documents
//   backup_export_bench export DIR     writes DIR/backup.json; prints the file size and the peak
//   backup_export_bench restore DIR    restores DIR/backup.json into a new data folder, read from
//                                      the file as a stream; prints the time and the peak
// run.sh runs the export and restore steps under /usr/bin/time -v as well.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/backup/backup_ops.h"
#include "core/db/schema.h"
#include "shell/headless/headless_platform.h"

using namespace remdex;

namespace {

long long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size()));
    return -1;
}

int seed(const std::filesystem::path& dir, long long mib) {
    auto db = open_database(dir / "data");
    if (!db) return std::fprintf(stderr, "%s\n", db.error().c_str()), 1;
    constexpr long long document = 20LL << 20;  // the largest document accepted
    const long long documents = (mib << 20) / document;
    for (long long i = 0; i < documents; ++i) {
        if (i % 20 == 0) {  // 20 documents per deadline at most
            auto deadline = (*db)->prepare(
                "INSERT INTO deadlines (kind, title, category, due_date, created_at, updated_at, uid)"
                " VALUES ('k', 'Dossier', 'c', '2026-04-01', 'x', 'x', lower(hex(randomblob(16))))");
            if (!deadline || !deadline->run()) return 1;
        }
        auto doc = (*db)->prepare(
            "INSERT INTO attachments (deadline_id, name, mime, data, size, created_at)"
            " VALUES ((SELECT max(id) FROM deadlines), 'scan.pdf', 'application/pdf', randomblob(?1), ?1, 'x')");
        if (!doc) return 1;
        doc->bind(1, static_cast<std::int64_t>(document));
        if (auto ran = doc->run(); !ran) return std::fprintf(stderr, "%s\n", ran.error().c_str()), 1;
    }
    std::printf("seeded %lld documents of 20 MiB\n", documents);
    return 0;
}

int export_backup(const std::filesystem::path& dir) {
    HeadlessPlatform platform(dir / "root", dir / "data");
    SystemClock clock;
    AppState state(Config{}, platform, clock);
    auto db = open_database(dir / "data");
    if (!db) return std::fprintf(stderr, "%s\n", db.error().c_str()), 1;
    state.attach_database(std::move(*db));
    const long long before = status_kib("VmHWM:");
    const auto file = dir / "backup.json";
    if (auto written = write_backup_file(state, file); !written)
        return std::fprintf(stderr, "%s\n", written.error().c_str()), 1;
    const auto size = std::filesystem::file_size(file);
    std::printf("backup file: %llu MiB\n", static_cast<unsigned long long>(size >> 20));
    std::printf("peak resident: %lld MiB (before the export: %lld MiB)\n", status_kib("VmHWM:") >> 10, before >> 10);
    return 0;
}

int restore_backup(const std::filesystem::path& dir) {
    const auto data = dir / "restored";
    std::filesystem::remove_all(data);
    HeadlessPlatform platform(dir / "root", data);
    SystemClock clock;
    AppState state(Config{}, platform, clock);
    auto db = open_database(data);
    if (!db) return std::fprintf(stderr, "%s\n", db.error().c_str()), 1;
    state.attach_database(std::move(*db));
    const long long before = status_kib("VmHWM:");
    const auto file = dir / "backup.json";
    const auto start = std::chrono::steady_clock::now();
    std::expected<std::int64_t, std::string> restored;
    {
        auto guard = state.lock_db();
        if (!guard) return std::fprintf(stderr, "%s\n", guard.error().c_str()), 1;
        restored = restore_backup_file(guard->db(), file, state.now_text());
    }
    if (!restored) return std::fprintf(stderr, "%s\n", restored.error().c_str()), 1;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("restored %lld deadlines from %llu MiB in %lld ms\n", static_cast<long long>(*restored),
                static_cast<unsigned long long>(std::filesystem::file_size(file) >> 20),
                static_cast<long long>(took.count()));
    std::printf("peak resident: %lld MiB (before the restore: %lld MiB)\n", status_kib("VmHWM:") >> 10, before >> 10);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "seed") return seed(argv[2], std::atoll(argv[3]));
    if (argc >= 3 && std::string(argv[1]) == "export") return export_backup(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "restore") return restore_backup(argv[2]);
    std::fprintf(stderr, "usage: %s seed DIR MIB | export DIR | restore DIR\n", argv[0]);
    return 2;
}
