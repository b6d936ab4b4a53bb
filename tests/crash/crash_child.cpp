// The program side of the crash tests: runs one real operation on a real data folder until it
// is killed. Prints "ready" once the state is open and "done" after a one-shot operation, then
// waits for the kill.
//
//   crash_child OPERATION FOLDER [FILE]
//
// FOLDER holds "data" (the application-data folder with remdex.db) and "root" (the headless
// platform's home, downloads and temporary folders). Operations:
//   save-photo       saves "Photo 1", "Photo 2", ... each with its own photo, without end
//   add-attachment   adds "doc 1", "doc 2", ... to deadline 1 up to its limit, then waits to be killed
//   restore FILE     restores the backup in FILE once, its text handed over as the page did
//   restore-file FILE  restores the backup in FILE once, read from the file as a stream
//   reset            wipes everything once
//   export-ics       writes the calendar file again and again
//   export-backup    writes the backup file again and again
//   subscription-update  replaces a calendar's events with one reading, then the other, without end
//   swap FILE        installs the portable program FILE over FOLDER/program, then back, without end
//   peak-household   one household sync (the folder is the stored household_dir)
//   peak-document FILE  adds the document whose data URL is in FILE to deadline 1, once
//   peak-restore FILE   restores the backup in FILE once (its text)
//   peak-restore-file FILE  restores the backup in FILE once (streamed from the file)
// The peak-* operations print the process's peak resident memory in KiB before "done".
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/app/command_table.h"
#include "core/db/schema.h"
#include "core/documents/attachments.h"
#include "core/household/sync.h"
#include "core/lib/clock.h"
#include "core/update/install.h"
#include "shell/headless/headless_platform.h"
#include "tests/crash/crash_patterns.h"

namespace fs = std::filesystem;
using namespace remdex;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::cerr << "crash_child: " << what << std::endl;
    std::exit(2);
}

// In one read: a large backup read octet by octet took a good part of the restore's time.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (!in || error) fail("cannot read " + file.string());
    std::string text(size, '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) fail("cannot read " + file.string());
    return text;
}

// Runs a command's handler exactly as the dispatcher would, without the follow-up task.
ordered_json run(AppState& state, const char* name, const nlohmann::json& args) {
    const Command* command = find_command(name);
    if (!command) fail(std::string("no command ") + name);
    if (auto decoded = decode_arguments(*command, args); !decoded) fail(decoded.error());
    auto result = command->handler(state, Args(args));
    if (!result) fail(std::string(name) + ": " + result.error());
    return *result;
}

void say(const char* line) {
    std::cout << line << std::endl;
}

long peak_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) fail("usage: crash_child OPERATION FOLDER [FILE]");
    const std::string operation = argv[1];
    const fs::path folder = argv[2];
    const fs::path file = argc > 3 ? fs::path(argv[3]) : fs::path();

    HeadlessPlatform platform(folder / "root", folder / "data");
    SystemClock clock;
    AppState state(Config{}, platform, clock);
    auto opened = open_database(platform.app_data_folder());
    if (!opened) fail(opened.error());
    state.attach_database(std::move(*opened));
    // The page hands the backup's text to the command: reading the file is no part of the restore,
    // so it is done before the kills' window opens.
    std::string backup_text;
    if (operation == "restore" || operation == "peak-restore") backup_text = read_file(file);
    say("ready");

    if (operation == "save-photo") {
        std::int64_t next = 1;
        {
            auto guard = state.lock_db();
            auto count = guard->db().prepare("SELECT COUNT(*) FROM deadlines");
            if (count && count->step().value_or(false)) next = count->column_int64(0) + 1;
        }
        for (;; ++next) run(state, "save_deadline", {{"input", crash::photo_input(next)}});
    } else if (operation == "add-attachment") {
        for (std::int64_t n = 1; n <= documents_per_deadline; ++n)
            run(state, "add_attachment", {{"id", 1}, {"name", crash::document_name(n)}, {"data", crash::document_url(n)}});
        // A fast machine fills the deadline before the kill comes: wait for it rather than end
        // with the limit's refusal, which the test would take for a child that died on its own.
        for (;;) pause();
    } else if (operation == "restore" || operation == "peak-restore") {
        // Moved in, not copied: the page's text is held once, as the bridge holds it.
        nlohmann::json args = nlohmann::json::object();
        args["json"] = std::move(backup_text);
        run(state, "import_backup", args);
    } else if (operation == "restore-file" || operation == "peak-restore-file") {
        run(state, "import_backup_file", {{"path", file.string()}});
    } else if (operation == "reset") {
        run(state, "reset_all", nlohmann::json::object());
    } else if (operation == "export-ics") {
        for (;;) run(state, "export_ics", nlohmann::json::object());
    } else if (operation == "subscription-update") {
        const std::string readings[] = {crash::calendar_reading('a'), crash::calendar_reading('b')};
        for (int n = 0;; ++n)
            run(state, "calendar_import", {{"text", readings[n % 2]}, {"name", "Club"}, {"themeId", "sport"}});
    } else if (operation == "export-backup") {
        for (;;) run(state, "export_backup", nlohmann::json::object());
    } else if (operation == "swap") {
        const std::string first = read_file(folder / "program");
        const std::string second = read_file(file);
        auto rename = [](const fs::path& from, const fs::path& to) {
            std::error_code error;
            fs::rename(from, to, error);
            return error;
        };
        for (bool to_second = true;; to_second = !to_second) {
            const std::string& program = to_second ? second : first;
            auto installed = install_portable(
                state, std::span(reinterpret_cast<const std::uint8_t*>(program.data()), program.size()),
                folder / "program", rename);
            if (!installed) fail(installed.error());
        }
    } else if (operation == "peak-household") {
        auto guard = state.lock_db();
        if (!guard) fail(guard.error());
        auto synced = sync_household(state, guard->db());
        if (!synced) fail(synced.error());
    } else if (operation == "peak-document") {
        nlohmann::json args = {{"id", 1}, {"name", "limit"}};
        args["data"] = read_file(file);
        run(state, "add_attachment", args);
    } else {
        fail("unknown operation " + operation);
    }
    if (operation.starts_with("peak-")) {
        std::cout << "peak " << peak_kib() << std::endl;
        say("done");
        return 0;
    }
    // A one-shot operation ended: the test's kill still comes, and must find nothing to undo.
    say("done");
    for (;;) ::pause();
}
