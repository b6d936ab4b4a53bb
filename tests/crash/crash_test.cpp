// Kill -9 at random moments in the middle of real operations on a real data folder, then check
// that the database is sound, no file was replaced by a half-written one, and the data is as it
// was before an operation or as it is after it, never in between.
//
// REMDEX_CRASH_KILLS sets the kills per operation (scripts/crash.sh runs 50; the test command a few).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "core/backup/backup_format.h"
#include "core/db/schema.h"
#include "core/db/settings.h"
#include "core/db/store_deadline.h"
#include "core/documents/attachments.h"
#include "core/lib/data_url.h"
#include "support/test_support.h"
#include "tests/crash/crash_patterns.h"

namespace fs = std::filesystem;
using namespace remdex;
using namespace std::chrono_literals;

namespace {

int kills() {
    const char* configured = std::getenv("REMDEX_CRASH_KILLS");
    return configured && *configured ? std::max(1, std::atoi(configured)) : 2;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The child, its output on a pipe. Reading stops at the line asked for or at its end.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipe_fds[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        out_ = pipe_fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (out_ >= 0) ::close(out_);
    }
    // True when a line starting with `prefix` came; `line` holds it. With `until`, false once
    // that moment passed without it.
    bool wait_for(const std::string& prefix, std::string* line = nullptr,
                  std::optional<std::chrono::steady_clock::time_point> until = std::nullopt) {
        for (;;) {
            auto end = buffer_.find('\n');
            while (end != std::string::npos) {
                std::string got = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (got.starts_with(prefix)) {
                    if (line) *line = got;
                    return true;
                }
                end = buffer_.find('\n');
            }
            if (until) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    *until - std::chrono::steady_clock::now());
                pollfd waiting{out_, POLLIN, 0};
                if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
            }
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void kill_now() { ::kill(pid_, SIGKILL); }
    // The exit status (or 128 + signal), and the child's peak memory in KiB.
    int wait(long* peak_kib = nullptr) {
        int status = 0;
        rusage usage{};
        ::wait4(pid_, &status, 0, &usage);
        pid_ = -1;
        if (peak_kib) *peak_kib = usage.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

struct DataFolder {
    DataFolder() = default;
    // A copy of another folder's data, so that a large seed is made once.
    explicit DataFolder(const DataFolder& seed) { fs::copy(seed.path(), path(), fs::copy_options::recursive); }
    remdex::testing::TempFolder temp;
    fs::path path() const { return temp.path(); }
    fs::path data() const { return temp.path() / "data"; }
    fs::path downloads() const { return temp.path() / "root" / "home" / "Downloads"; }
    std::unique_ptr<Database> open() const {
        auto opened = open_database(data());
        if (!opened) throw std::runtime_error(opened.error());
        return std::move(*opened);
    }
};

std::vector<std::string> child_args(const std::string& operation, const DataFolder& folder, const fs::path& file = {}) {
    std::vector<std::string> args{REMDEX_CRASH_CHILD, operation, folder.path().string()};
    if (!file.empty()) args.push_back(file.string());
    return args;
}

// Starts the child, lets it work for a random time, kills it. A one-shot operation that ends
// sooner is killed at once, and `finished_in` (when given) receives how long it took.
void run_and_kill(const std::vector<std::string>& args, std::chrono::microseconds delay,
                  std::chrono::microseconds* finished_in = nullptr) {
    Child child(args);
    ASSERT_TRUE(child.wait_for("ready")) << "the child did not start";
    const auto start = std::chrono::steady_clock::now();
    if (child.wait_for("done", nullptr, start + delay) && finished_in)
        *finished_in = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    child.kill_now();
    EXPECT_EQ(child.wait(), 128 + SIGKILL) << "the child ended before the kill";
}

// Runs a one-shot operation to its end (the child then waits to be killed); answers how long
// it took after "ready".
std::chrono::microseconds run_to_end(const std::vector<std::string>& args) {
    Child child(args);
    EXPECT_TRUE(child.wait_for("ready"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(child.wait_for("done"));
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

std::mt19937& random_engine() {
    static std::mt19937 engine(std::random_device{}());
    return engine;
}

std::chrono::microseconds random_delay(std::chrono::microseconds longest) {
    std::uniform_int_distribution<std::int64_t> pick(0, longest.count());
    return std::chrono::microseconds(pick(random_engine()));
}

void expect_sound(Database& db) {
    auto check = db.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check);
    ASSERT_TRUE(check->step().value_or(false));
    EXPECT_EQ(check->column_text(0), "ok");
}

std::int64_t count(Database& db, const std::string& sql) {
    auto statement = db.prepare(sql);
    if (!statement || !statement->step().value_or(false)) throw std::runtime_error("count: " + sql);
    return statement->column_int64(0);
}

DeadlineInput plain_input(const std::string& title, const std::string& due) {
    DeadlineInput input;
    input.kind = "autre";
    input.title = title;
    input.category = "divers";
    input.due_date = due;
    input.reminders = {7, 0};
    return input;
}

Deadline seed_deadline(Database& db, const std::string& title, const std::string& due = "2026-06-01") {
    auto saved = store_deadline(db, plain_input(title, due), "2026-03-10T09:00:00");
    if (!saved) throw std::runtime_error(saved.error());
    return *saved;
}

}  // namespace

// Each save writes a deadline and its photo: after a kill every saved deadline carries exactly
// the photo it was saved with, and the saves are the first N of the run, none half there.
TEST(KillDuring, SaveWithAPhoto) {
    for (int run = 0; run < kills(); ++run) {
        SCOPED_TRACE("kill " + std::to_string(run));
        DataFolder folder;
        { auto db = folder.open(); }
        run_and_kill(child_args("save-photo", folder), random_delay(300ms));
        auto db = folder.open();
        expect_sound(*db);
        auto statement = db->prepare("SELECT id, title, photo, photo_mime FROM deadlines ORDER BY id");
        ASSERT_TRUE(statement);
        std::int64_t n = 0;
        while (statement->step().value_or(false)) {
            ++n;
            EXPECT_EQ(statement->column_text(1), crash::photo_title(n));
            EXPECT_FALSE(statement->is_null(2)) << crash::photo_title(n) << " saved without its photo";
            EXPECT_TRUE(statement->column_blob(2) == crash::photo(n)) << crash::photo_title(n) << ": wrong photo";
            EXPECT_EQ(statement->column_text(3), "image/png");
        }
    }
}

// Each add writes the document and the deadline's new time: after a kill the documents are the
// first N of the run, each whole, and the deadline's time is the last one's.
TEST(KillDuring, AttachmentAdd) {
    for (int run = 0; run < kills(); ++run) {
        SCOPED_TRACE("kill " + std::to_string(run));
        DataFolder folder;
        { auto db = folder.open(); seed_deadline(*db, "Facture"); }
        run_and_kill(child_args("add-attachment", folder), random_delay(300ms));
        auto db = folder.open();
        expect_sound(*db);
        auto statement = db->prepare("SELECT name, data, size, created_at FROM attachments ORDER BY id");
        ASSERT_TRUE(statement);
        std::int64_t n = 0;
        std::string last_created = "2026-03-10T09:00:00";
        while (statement->step().value_or(false)) {
            ++n;
            EXPECT_EQ(statement->column_text(0), crash::document_name(n));
            EXPECT_TRUE(statement->column_blob(1) == crash::document(n)) << crash::document_name(n) << " torn";
            EXPECT_EQ(statement->column_int64(2), static_cast<std::int64_t>(crash::document_octets));
            last_created = statement->column_text(3);
        }
        auto updated = db->prepare("SELECT updated_at FROM deadlines WHERE id = 1");
        ASSERT_TRUE(updated && updated->step().value_or(false));
        EXPECT_EQ(updated->column_text(0), last_created) << "documents and the deadline's time parted";
    }
}

namespace {

// A backup of `deadlines` deadlines, each with one document of its own.
std::string large_backup(int deadlines) {
    Backup backup;
    backup.app = backup_app;
    backup.exported_at = "2026-03-10T09:00:00";
    for (int i = 1; i <= deadlines; ++i) {
        BackupDeadline d;
        d.kind = "autre";
        d.title = "Restauré " + std::to_string(i);
        d.category = "divers";
        d.due_date = "2026-07-01";
        d.reminders = {0};
        d.status = i % 2 ? "active" : "done";
        d.attachments.push_back({"piece " + std::to_string(i), crash::document_url(i)});
        backup.deadlines.push_back(std::move(d));
    }
    return backup_text(backup);
}

}  // namespace

// A restore adds every deadline of the file or none: with three deadlines before, a kill leaves
// three, or three and all of the file's with their documents. The same for the text handed over
// by the page and for the file read as a stream.
void kill_during_restore(const char* operation) {
    // Large in the long run (32 MiB of documents: thousands of database pages and seconds of
    // work, so kills land all through it); in the test command small enough to keep its time.
    const int in_file = kills() >= 10 ? 32 : 12;
    remdex::testing::TempFolder files;
    const fs::path backup_file = files.path() / "large.json";
    write_file(backup_file, large_backup(in_file));

    auto prepare = [&](DataFolder& folder) {
        auto db = folder.open();
        for (int i = 1; i <= 3; ++i) seed_deadline(*db, "Avant " + std::to_string(i));
    };
    DataFolder timing;
    prepare(timing);
    const auto took = run_to_end(child_args(operation, timing, backup_file));
    auto window = took;

    int partial = 0;
    for (int run = 0; run < kills(); ++run) {
        SCOPED_TRACE("kill " + std::to_string(run));
        DataFolder folder;
        prepare(folder);
        std::chrono::microseconds finished_in{0};
        run_and_kill(child_args(operation, folder, backup_file), random_delay(window), &finished_in);
        // The timing run may have met a busier machine: a restore that ended before its kill
        // narrows the window to what it took, so that the next kills land inside it again.
        if (finished_in.count() > 0) window = finished_in;
        auto db = folder.open();
        expect_sound(*db);
        const auto deadlines = count(*db, "SELECT COUNT(*) FROM deadlines");
        EXPECT_TRUE(deadlines == 3 || deadlines == 3 + in_file) << deadlines << " deadlines: a restore half done";
        if (deadlines == 3 + in_file) {
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM attachments"), in_file);
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM deadlines WHERE status = 'done'"), in_file / 2);
        } else {
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM attachments"), 0);
            ++partial;
        }
    }
    ::testing::Test::RecordProperty("killed_before_the_end", partial);
    std::printf("%s of %d deadlines: %lld ms; %d of %d kills before its end\n", operation, in_file,
                static_cast<long long>(took.count() / 1000), partial, kills());
}

TEST(KillDuring, RestoreOfALargeBackup) { kill_during_restore("restore"); }

TEST(KillDuring, RestoreOfALargeBackupFile) { kill_during_restore("restore-file"); }

// A reset wipes everything and writes the settings of a new installation, or does nothing.
TEST(KillDuring, Reset) {
    auto prepare = [](DataFolder& folder) {
        auto db = folder.open();
        for (int i = 1; i <= 200; ++i) {
            auto d = seed_deadline(*db, "Échéance " + std::to_string(i));
            if (i % 10 == 0) {
                ASSERT_TRUE(add_attachment(*db, d.id, "doc", crash::document_url(i), "2026-03-10T09:00:00"));
            }
        }
        ASSERT_TRUE(db->execute_batch("INSERT INTO history (deadline_id, title, category, kind, due_date, done_at) "
                                      "VALUES (1, 'x', 'divers', 'autre', '2026-01-01', '2026-01-02T10:00:00')"));
        ASSERT_TRUE(put_setting(*db, "autostart_initialized", "1"));
        ASSERT_TRUE(put_setting(*db, "lang", "nl"));
        ASSERT_TRUE(put_setting(*db, "notify_hour", "7"));
        ASSERT_TRUE(put_setting(*db, "notifications", "0"));
    };
    DataFolder seed;
    prepare(seed);
    DataFolder timing(seed);
    const auto took = run_to_end(child_args("reset", timing));

    for (int run = 0; run < kills(); ++run) {
        SCOPED_TRACE("kill " + std::to_string(run));
        DataFolder folder(seed);
        run_and_kill(child_args("reset", folder), random_delay(took));
        auto db = folder.open();
        expect_sound(*db);
        const auto deadlines = count(*db, "SELECT COUNT(*) FROM deadlines");
        if (deadlines == 200) {
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM attachments"), 20);
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM history"), 1);
            EXPECT_EQ(get_setting(*db, "lang"), "nl");
            EXPECT_EQ(get_setting(*db, "notify_hour"), "7");
        } else {
            EXPECT_EQ(deadlines, 0) << "a reset half done";
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM attachments"), 0);
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM history"), 0);
            EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM settings"), 3);
            EXPECT_EQ(get_setting(*db, "autostart_initialized"), "1");
            EXPECT_EQ(get_setting(*db, "notifications"), "1");
            EXPECT_EQ(get_setting(*db, "notify_hour"), "9");
        }
    }
}

// The calendar file in the downloads folder is always a whole calendar once written.
TEST(KillDuring, CalendarExport) {
    DataFolder seed;
    {
        auto db = seed.open();
        ASSERT_TRUE(db->execute_batch("BEGIN"));
        for (int i = 1; i <= 3000; ++i)
            seed_deadline(*db, "Rendez-vous " + std::to_string(i) + " avec un titre assez long pour peser",
                          "2026-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10));
        ASSERT_TRUE(db->execute_batch("COMMIT"));
    }
    for (int run = 0; run < kills(); ++run) {
        SCOPED_TRACE("kill " + std::to_string(run));
        DataFolder folder(seed);
        run_and_kill(child_args("export-ics", folder), random_delay(400ms));
        const fs::path file = folder.downloads() / "Remdex-agenda.ics";
        if (!fs::exists(file)) continue;
        const std::string text = read_file(file);
        EXPECT_TRUE(text.starts_with("BEGIN:VCALENDAR\r\n"));
        EXPECT_TRUE(text.ends_with("END:VCALENDAR\r\n")) << "a calendar file cut at " << text.size() << " octets";
        std::size_t events = 0;
        for (auto at = text.find("BEGIN:VEVENT"); at != std::string::npos; at = text.find("BEGIN:VEVENT", at + 1)) ++events;
        EXPECT_EQ(events, 3000u);
    }
}

// A calendar's events are replaced whole by each reading: after a kill they are one reading or
// the other, never a mix, and the calendar's count is that reading's.
TEST(KillDuring, SubscriptionUpdate) {
    for (int run = 0; run < kills(); ++run) {
        SCOPED_TRACE("kill " + std::to_string(run));
        DataFolder folder;
        { auto db = folder.open(); }
        run_and_kill(child_args("subscription-update", folder), random_delay(1500ms));
        auto db = folder.open();
        expect_sound(*db);
        const auto calendars = count(*db, "SELECT count(*) FROM subscriptions");
        ASSERT_LE(calendars, 1);
        const auto a = count(*db, "SELECT count(*) FROM subscription_events WHERE uid LIKE 'a-%'");
        const auto b = count(*db, "SELECT count(*) FROM subscription_events WHERE uid LIKE 'b-%'");
        EXPECT_TRUE((a == 0 && b == 0) || (a == crash::calendar_events('a') && b == 0) ||
                    (a == 0 && b == crash::calendar_events('b')))
            << a << " of the first reading, " << b << " of the second";
        if (calendars == 1 && a + b > 0)
            EXPECT_EQ(count(*db, "SELECT event_count FROM subscriptions"), a + b);
    }
}

// The backup file under its final name is always a whole backup of every deadline.
TEST(KillDuring, BackupExport) {
    DataFolder seed;
    {
        auto db = seed.open();
        for (int i = 1; i <= 30; ++i) {
            auto d = seed_deadline(*db, "Échéance " + std::to_string(i));
            ASSERT_TRUE(add_attachment(*db, d.id, "doc", crash::document_url(i), "2026-03-10T09:00:00"));
        }
    }
    for (int run = 0; run < kills(); ++run) {
        SCOPED_TRACE("kill " + std::to_string(run));
        DataFolder folder(seed);
        run_and_kill(child_args("export-backup", folder), random_delay(600ms));
        auto db = folder.open();
        expect_sound(*db);
        if (!fs::exists(folder.downloads())) continue;
        for (const auto& entry : fs::directory_iterator(folder.downloads())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".tmp")) continue;  // the next export writes over it
            auto backup = parse_backup(read_file(entry.path()));
            ASSERT_TRUE(backup) << name << " is not a whole backup";
            ASSERT_EQ(backup->deadlines.size(), 30u);
            for (std::size_t i = 0; i < 30; ++i) {
                ASSERT_EQ(backup->deadlines[i].attachments.size(), 1u);
                auto decoded = decode_document(backup->deadlines[i].attachments[0].data);
                ASSERT_TRUE(decoded);
                EXPECT_TRUE(decoded->octets == crash::document(static_cast<std::int64_t>(i) + 1));
            }
        }
    }
}

namespace {

// Runs the program file; true when it ran (whatever it answered).
bool runs(const fs::path& program) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 127 && WEXITSTATUS(status) != 126;
}

}  // namespace

// The portable update swap: the program's file is at every moment one of the two programs,
// whole and runnable.
TEST(KillDuring, PortableUpdateSwap) {
    const std::string first = read_file("/usr/bin/true");
    const std::string second = read_file("/usr/bin/false");
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);
    for (int run = 0; run < kills(); ++run) {
        SCOPED_TRACE("kill " + std::to_string(run));
        DataFolder folder;
        const fs::path program = folder.path() / "program";
        write_file(program, first);
        fs::permissions(program, fs::perms::owner_all);
        write_file(folder.path() / "next", second);
        { auto db = folder.open(); }
        run_and_kill(child_args("swap", folder, folder.path() / "next"), random_delay(200ms));
        ASSERT_TRUE(fs::exists(program)) << "no program under its own name";
        const std::string now = read_file(program);
        EXPECT_TRUE(now == first || now == second) << "a torn program of " << now.size() << " octets";
        EXPECT_TRUE(runs(program));
    }
}
