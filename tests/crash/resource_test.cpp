// The largest inputs from outside, each in a child whose peak memory the kernel reports: a
// household member file of 200 MiB, a document at the size limit, and (REMDEX_RESOURCE_LARGE=1,
// scripts/crash.sh) a backup of 2 GiB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/db/schema.h"
#include "core/db/settings.h"
#include "core/db/store_deadline.h"
#include "core/lib/data_url.h"
#include "core/lib/encoding.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace remdex;

namespace {

constexpr long mib = 1024;  // in KiB, as the kernel reports peaks

struct Outcome {
    int status = -1;
    long peak_kib = 0;
    std::string output;
};

Outcome run_child(const std::vector<std::string>& args) {
    const fs::path out = fs::temp_directory_path() / ("remdex-peak-" + std::to_string(::getpid()) + ".txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.peak_kib = usage.ru_maxrss;
    std::ifstream in(out);
    outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(out);
    return outcome;
}

std::unique_ptr<Database> open_data(const fs::path& folder) {
    auto opened = open_database(folder / "data");
    if (!opened) throw std::runtime_error(opened.error());
    return std::move(*opened);
}

void seed_one_deadline(Database& db) {
    DeadlineInput input;
    input.kind = "autre";
    input.title = "Porteur";
    input.category = "divers";
    input.due_date = "2026-06-01";
    input.reminders = {0};
    if (!store_deadline(db, input, "2026-03-10T09:00:00")) throw std::runtime_error("seed");
}

// The peak of the child doing nothing but open its state, for comparison.
long baseline_kib(const fs::path& folder) {
    auto outcome = run_child({REMDEX_CRASH_CHILD, "peak-household", folder.string()});
    return outcome.peak_kib;
}

// Writes `octets` of Base64 text (of zero octets) in chunks, without holding it whole.
void write_base64_of_zeros(std::FILE* out, std::size_t octets) {
    const std::string chunk = encode_base64(std::vector<std::uint8_t>(3 * 1024 * 1024, 0));
    std::size_t left = octets;
    while (left >= 3 * 1024 * 1024) {
        std::fwrite(chunk.data(), 1, chunk.size(), out);
        left -= 3 * 1024 * 1024;
    }
    const std::string rest = encode_base64(std::vector<std::uint8_t>(left, 0));
    std::fwrite(rest.data(), 1, rest.size(), out);
}

// Writes a backup of `deadlines` deadlines with `documents` documents of 20 MiB each (zeros),
// without holding it: the deadline's members first, as a hand-made file may have them.
void write_large_backup(const fs::path& file, int deadlines, int documents) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(file.c_str(), "wb"), std::fclose);
    std::fputs(R"({"app":"remdex","version":1,"exportedAt":"2026-03-10T09:00:00","deadlines":[)", out.get());
    for (int d = 0; d < deadlines; ++d) {
        std::fprintf(out.get(), R"(%s{"kind":"autre","title":"Grand %d","category":"divers","dueDate":"2026-06-01","reminders":[0],"status":"active","attachments":[)",
                     d ? "," : "", d + 1);
        for (int a = 0; a < documents; ++a) {
            std::fprintf(out.get(), R"(%s{"name":"piece %d","data":"data:application/pdf;base64,)", a ? "," : "", a);
            write_base64_of_zeros(out.get(), document_max_octets);
            std::fputs("\"}", out.get());
        }
        std::fputs("]}", out.get());
    }
    std::fputs("]}", out.get());
}

std::int64_t stored_documents(const fs::path& folder) {
    auto db = open_data(folder);
    auto count = db->prepare("SELECT COUNT(*) FROM attachments");
    if (!count || !count->step().value_or(false)) return -1;
    return count->column_int64(0);
}

// What a restore streamed from the file may hold above the program at rest, whatever the
// file's size: 128 MiB and twice the largest document.
constexpr long streamed_restore_allowance = 128 * mib + 2 * static_cast<long>(document_max_octets / 1024);

}  // namespace

// A member file far above the 32 MiB limit is not read: the sync's peak stays where an empty
// folder's is.
TEST(ResourceLimits, HouseholdMemberFileOf200MiB) {
    remdex::testing::TempFolder folder;
    const fs::path shared = folder.path() / "shared";
    fs::create_directories(shared);
    {
        auto db = open_data(folder.path());
        ASSERT_TRUE(put_setting(*db, "household_dir", shared.string()));
    }
    const long before = baseline_kib(folder.path());
    {
        std::unique_ptr<std::FILE, decltype(&std::fclose)> out(
            std::fopen((shared / "remdex-0123456789ab.json").c_str(), "wb"), std::fclose);
        std::fputs(R"({"app":"remdex-foyer","version":1,"device":"0123456789ab","deviceName":"Grand","exportedAt":"2026-03-10T09:00:00","deadlines":[],"tombstones":[],"themes":[],"padding":")", out.get());
        write_base64_of_zeros(out.get(), 150u << 20);
        std::fputs("\"}", out.get());
    }
    ASSERT_GE(fs::file_size(shared / "remdex-0123456789ab.json"), 200u << 20);
    auto outcome = run_child({REMDEX_CRASH_CHILD, "peak-household", folder.path().string()});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    RecordProperty("peak_kib", std::to_string(outcome.peak_kib));
    RecordProperty("baseline_kib", std::to_string(before));
    std::printf("household member file of 200 MiB: peak %ld KiB (child at rest %ld KiB)\n", outcome.peak_kib, before);
    EXPECT_LT(outcome.peak_kib, before + 16 * mib);
}

// A document of exactly 20 MiB, sent as the page sends it (a data URL of about 27 MiB), is
// stored; the peak stays within a few times the document (the text, the octets, SQLite's copy;
// more under AddressSanitizer, which keeps freed blocks a while).
TEST(ResourceLimits, DocumentAtTheSizeLimit) {
    remdex::testing::TempFolder folder;
    {
        auto db = open_data(folder.path());
        seed_one_deadline(*db);
    }
    const fs::path url = folder.path() / "document.txt";
    {
        std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(url.c_str(), "wb"), std::fclose);
        std::fputs("data:application/pdf;base64,", out.get());
        write_base64_of_zeros(out.get(), document_max_octets);
    }
    const long before = baseline_kib(folder.path());
    auto outcome = run_child({REMDEX_CRASH_CHILD, "peak-document", folder.path().string(), url.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    std::printf("document of 20 MiB: peak %ld KiB (child at rest %ld KiB)\n", outcome.peak_kib, before);
    RecordProperty("peak_kib", std::to_string(outcome.peak_kib));
    EXPECT_LT(outcome.peak_kib, before + 256 * mib);
    auto db = open_data(folder.path());
    auto size = db->prepare("SELECT size FROM attachments");
    ASSERT_TRUE(size && size->step().value_or(false));
    EXPECT_EQ(size->column_int64(0), static_cast<std::int64_t>(document_max_octets));
}


// A backup file of about 300 MiB read as a stream: the peak stays within the allowance, far
// under the file's size.
TEST(ResourceLimits, BackupFileOf300MiBStreamed) {
    remdex::testing::TempFolder folder;
    { auto db = open_data(folder.path()); }
    const fs::path file = folder.path() / "backup.json";
    write_large_backup(file, 2, 5);
    const long before = baseline_kib(folder.path());
    auto outcome = run_child({REMDEX_CRASH_CHILD, "peak-restore-file", folder.path().string(), file.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const auto size_kib = static_cast<long>(fs::file_size(file) / 1024);
    std::printf("backup file of %ld MiB streamed: peak %ld MiB (child at rest %ld MiB)\n", size_kib / 1024,
                outcome.peak_kib / 1024, before / 1024);
    RecordProperty("peak_kib", std::to_string(outcome.peak_kib));
    EXPECT_LT(outcome.peak_kib, before + streamed_restore_allowance);
    EXPECT_EQ(stored_documents(folder.path()), 10);
}

// A backup of 2 GiB (documents of 20 MiB): read from the file as a stream, the peak stays
// within the allowance; handed over as one text (import_backup), near twice the file.
TEST(ResourceLimits, BackupOf2GiB) {
    const char* large = std::getenv("REMDEX_RESOURCE_LARGE");
    if (!large || std::string(large) != "1") GTEST_SKIP() << "REMDEX_RESOURCE_LARGE=1 (scripts/crash.sh) runs it";
    remdex::testing::TempFolder files;
    const fs::path file = files.path() / "large.json";
    constexpr int deadlines = 4;
    constexpr int documents = 19;  // 76 documents of 20 MiB: 2 GiB of Base64
    write_large_backup(file, deadlines, documents);
    const auto size_kib = static_cast<long>(fs::file_size(file) / 1024);
    ASSERT_GE(size_kib, 2000 * mib);
    struct Case {
        const char* operation;
        long allowed_above_rest;
    };
    for (const Case& c : {Case{"peak-restore-file", streamed_restore_allowance}, Case{"peak-restore", size_kib * 5 / 2}}) {
        SCOPED_TRACE(c.operation);
        remdex::testing::TempFolder folder;
        { auto db = open_data(folder.path()); }
        const long before = baseline_kib(folder.path());
        auto outcome = run_child({REMDEX_CRASH_CHILD, c.operation, folder.path().string(), file.string()});
        ASSERT_EQ(outcome.status, 0) << outcome.output;
        std::printf("backup of %ld MiB, %s: peak %ld MiB (child at rest %ld MiB)\n", size_kib / 1024, c.operation,
                    outcome.peak_kib / 1024, before / 1024);
        RecordProperty(std::string(c.operation) + "_kib", std::to_string(outcome.peak_kib));
        EXPECT_LT(outcome.peak_kib, before + c.allowed_above_rest);
        EXPECT_EQ(stored_documents(folder.path()), deadlines * documents);
    }
}
