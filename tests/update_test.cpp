// Updates against the real remdex-server on loopback, with packages signed by the real
// `minisign` command through scripts/sign-release.sh and the test-only keys under
// fixtures/update. Answers the real server never gives (503, odd manifests, a broken
// download) come from a small scripted server on loopback.
//
// The server binary: REMDEX_SERVER_BIN, else ../server/remdex-server beside this test's folder.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "core/db/schema.h"
#include "core/db/settings.h"
#include "core/i18n/language.h"
#include "core/lib/commands.h"
#include "core/update/install.h"
#include "core/update/leftovers.h"
#include "core/update/pending_update.h"
#include "core/update/update_commands.h"
#include "core/update/update_check.h"
#include "support/loopback_server.h"
#include "support/test_support.h"

extern char** environ;

using namespace remdex;
using remdex::testing::closed_port;
using remdex::testing::Connection;
using remdex::testing::LoopbackServer;
using remdex::testing::Received;
using remdex::testing::ServerUrl;
using remdex::testing::TempFolder;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string refused = "Signature de la mise à jour invalide : fichier refusé";

fs::path fixtures() {
    const char* root = std::getenv("REMDEX_FIXTURES");
    return fs::path(root ? root : "tests/fixtures");
}
fs::path fixture(const std::string& name) { return fixtures() / "update" / name; }
fs::path sign_script() { return fixtures().parent_path().parent_path() / "scripts" / "sign-release.sh"; }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// A Linux program as far as the update can tell: the ELF magic, then filler.
std::string elf_package(std::size_t size, char fill = 'r') {
    std::string bytes(size, fill);
    bytes.replace(0, 4, "\x7f" "ELF");
    for (std::size_t i = 4; i < size; i += 997) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Runs a command (stdin and stdout on /dev/null) and answers its exit status.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Release {
    std::string segment = "linux-portable";
    std::string version = "1.4.0";
    std::string package = elf_package(4096);
    std::string key = "test-only-update.key";
    std::string notes = "Corrections et nouveautés";
    std::string pub_date = "2027-01-15T10:00:00Z";  // "" leaves it out
    bool legacy = false;
};

// Publishes through the project's own signing script; answers the package's path in the folder.
fs::path publish(const fs::path& releases, const Release& release) {
    const fs::path staged = releases.parent_path() / "staging" / ("remdex-" + release.version);
    write_file(staged, release.package);
    int status = run({sign_script().string(), "--releases", releases.string(), "--segment", release.segment,
                      "--version", release.version, "--key", fixture(release.key).string(), "--notes", release.notes,
                      "--pub-date", release.pub_date, staged.string()});
    EXPECT_EQ(status, 0) << "sign-release.sh failed";
    const fs::path published =
        releases / release.segment / machine_architecture() / release.version / staged.filename();
    if (release.legacy) {
        EXPECT_EQ(run({"minisign", "-S", "-l", "-s", fixture(release.key).string(), "-m", published.string(), "-x",
                       published.string() + ".minisig"}),
                  0);
    }
    return published;
}

// remdex-server serving `releases`.
class ServerProcess : public remdex::testing::ServerProcess {
public:
    ServerProcess(const fs::path& data_dir, const fs::path& releases)
        : remdex::testing::ServerProcess(data_dir, releases_option(releases)) {}

private:
    static std::vector<std::string> releases_option(const fs::path& releases) {
        fs::create_directories(releases);
        return {"--releases", releases.string()};
    }
};

std::string http_answer(int status, const std::string& body, const std::string& type = "application/json") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Answers each request with whatever the script returns for its path (raw HTTP bytes).
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<std::string(const std::string& path)> script)
        : server_([script = std::move(script)](const Received& request, Connection& connection) {
              connection.write(script(request.target));
          }) {}
    std::string url() const { return server_.url(""); }

private:
    LoopbackServer server_;
};

// A state with the test-only key built in, on a real database, and a program file in a
// temporary "installation folder" standing in for the running executable.
class SelfUpdate : public ::testing::Test {
protected:
    SelfUpdate() : platform(folder.path() / "root", folder.path() / "data"), clock(remdex::testing::at("2026-03-10T09:00:00")) {
        pending_update_slot().clear();
        set_language("fr");
        state = open_state();
        exe = folder.path() / "program" / "remdex";
        write_file(exe, old_program);
        fs::permissions(exe, fs::perms(0755));
        releases = folder.path() / "releases";
    }
    ~SelfUpdate() override { pending_update_slot().clear(); }

    std::unique_ptr<AppState> open_state() {
        Config config;
        config.update_public_key = base64(read_file(fixture("test-only-update.pub")));
        auto made = std::make_unique<AppState>(config, platform, clock);
        auto db = open_database(platform.app_data_folder());
        EXPECT_TRUE(db) << (db ? "" : db.error());
        if (db) made->attach_database(std::move(*db));
        return made;
    }

    void make_installed() { write_file(exe.parent_path() / "uninstall", "#!/bin/sh\n"); }

    std::vector<HeadlessPlatform::Event> events_named(const std::string& name) const {
        std::vector<HeadlessPlatform::Event> found;
        for (auto& e : platform.events())
            if (e.name == name) found.push_back(e);
        return found;
    }

    // Nothing of the installed program changed and nothing was started.
    void expect_untouched() {
        EXPECT_EQ(read_file(exe), old_program);
        EXPECT_FALSE(fs::exists(old_executable_path(exe)));
        EXPECT_TRUE(platform.started_commands().empty());
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(platform.exit_code());
    }

    const std::string old_program = elf_package(3000, 'o');
    TempFolder folder;
    HeadlessPlatform platform;
    FixedClock clock;
    std::unique_ptr<AppState> state;
    fs::path exe;
    fs::path releases;
};

}  // namespace

TEST_F(SelfUpdate, InstallKindChoosesTheSegmentAndNoUpdateForgetsTheOffer) {
    publish(releases, {.segment = "linux-portable", .version = "1.4.0"});
    publish(releases, {.segment = "linux", .version = "1.5.0", .notes = "", .pub_date = ""});
    ServerProcess server(folder.path() / "server", releases);
    ServerUrl url(server.url());

    auto portable = check_for_update(*state, exe);
    ASSERT_TRUE(portable) << portable.error();
    ASSERT_TRUE(*portable);
    auto json = to_json(**portable);
    EXPECT_EQ(json.dump(), R"({"current":"1.3.0","version":"1.4.0","notes":"Corrections et nouveautés",)"
                           R"("date":"2027-01-15T10:00:00Z","kind":"portable"})");
    auto pending = pending_update_slot().get();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->url, server.url() + "/api/apps/remdex/download/linux-portable/" + machine_architecture() +
                                "/1.4.0/remdex-1.4.0");
    EXPECT_EQ(command_pending_update(*state, Args(nlohmann::json::object()))->dump(), json.dump());

    // Installed copy: the other segment; its release has neither notes nor date.
    make_installed();
    auto installed = check_for_update(*state, exe);
    ASSERT_TRUE(installed && *installed);
    EXPECT_EQ(to_json(**installed).dump(),
              R"({"current":"1.3.0","version":"1.5.0","notes":"","date":null,"kind":"installer"})");

    // No update (204) for this copy: the offer found before is forgotten.
    ServerProcess empty(folder.path() / "server2", folder.path() / "no-releases");
    ServerUrl empty_url(empty.url());
    auto none = check_for_update(*state, exe);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);
    EXPECT_FALSE(pending_update_slot().get());
    EXPECT_TRUE(command_pending_update(*state, Args(nlohmann::json::object()))->is_null());
    auto installing = install_update(*state, exe);
    ASSERT_FALSE(installing);
    EXPECT_EQ(installing.error(), "Remdex est déjà à jour");
}

TEST_F(SelfUpdate, CheckFailuresHaveTheirTextsAndKeepTheOffer) {
    const std::string key = "linux-portable-" + machine_architecture();
    std::string manifest;
    ScriptedServer scripted([&](const std::string& path) {
        if (path.starts_with("/503/")) return http_answer(503, "busy");
        return http_answer(200, manifest);
    });
    ServerUrl url(scripted.url());

    // Neither notes nor pub_date at all, and members this program does not know.
    manifest = R"({"version":"1.4.0","extra":1,"platforms":{")" + key + R"(":{"url":"u","signature":"s","x":2}}})";
    auto found = check_for_update(*state, exe);
    ASSERT_TRUE(found && *found) << (found ? "" : found.error());
    EXPECT_EQ(to_json(**found).dump(),
              R"({"current":"1.3.0","version":"1.4.0","notes":"","date":null,"kind":"portable"})");

    struct Case {
        const char* what;
        std::string body;
        std::string expected;  // a prefix for JSON failures
    };
    const Case cases[] = {
        {"no entry for this platform", R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
         "Mise à jour annoncée sans fichier"},
        {"no platforms at all", R"({"version":"1.4.0","platforms":{}})", "Mise à jour annoncée sans fichier"},
        {"not JSON", "<html>", "Failed to read JSON: parse error"},
        {"version missing", R"({"platforms":{}})", "Failed to read JSON: missing field `version`"},
        {"notes not a string", R"({"version":"1.4.0","notes":3,"platforms":{}})", "Failed to read JSON: invalid type"},
        {"entry without signature", R"({"version":"1.4.0","platforms":{")" + key + R"(":{"url":"u"}}})",
         "Failed to read JSON: missing field `signature`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manifest = c.body;
        auto failed = check_for_update(*state, exe);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().starts_with(c.expected)) << failed.error();
        EXPECT_TRUE(pending_update_slot().get()) << "a failed check keeps the offer";
    }

    {
        ServerUrl busy(scripted.url() + "/503");
        auto failed = command_check_update(*state, Args(nlohmann::json::object()));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "Le serveur a répondu 503");
    }
    {
        ServerUrl nobody("http://127.0.0.1:" + std::to_string(closed_port()));
        auto failed = check_for_update(*state, exe);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "Pas de connexion à Internet");
    }
    EXPECT_TRUE(pending_update_slot().get());
}

TEST_F(SelfUpdate, PortableUpdateSwapsTheProgramAndRestarts) {
    const std::string package = elf_package(5 * 1024 * 1024);
    publish(releases, {.package = package});
    ServerProcess server(folder.path() / "server", releases);
    ServerUrl url(server.url());

    // No check before: install_update asks for the offer itself.
    auto answer = install_update(*state, exe);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "restarting");
    EXPECT_FALSE(platform.exit_code()) << "the answer must leave before the process ends";

    EXPECT_EQ(read_file(exe), package);
    EXPECT_EQ(read_file(old_executable_path(exe)), old_program);
    EXPECT_FALSE(fs::exists(new_executable_path(exe)));
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(platform.started_commands(), std::vector<std::string>{"sleep 2; '" + exe.string() + "'"});

    // Progress: more than 256 KiB between two events, never a whole chunk more, ending on the total.
    auto progress = events_named("update-progress");
    ASSERT_GE(progress.size(), 2u);
    const std::uint64_t total = package.size();
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < progress.size(); ++i) {
        auto received = progress[i].payload[0].get<std::uint64_t>();
        EXPECT_EQ(progress[i].payload[1].get<std::uint64_t>(), total);
        if (i + 1 < progress.size()) {
            EXPECT_GT(received - previous, 262144u) << "event " << i;
            EXPECT_LE(received - previous, 262144u + 65536u) << "event " << i;
        }
        previous = received;
    }
    EXPECT_EQ(progress.back().payload, nlohmann::json::array({total, total}));
    auto installing = events_named("update-installing");
    ASSERT_EQ(installing.size(), 1u);
    EXPECT_EQ(installing[0].payload, "1.4.0");

    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(platform.exit_code(), 0);

    // The next start removes the previous program.
    EXPECT_TRUE(clean_update_leftovers(*state, exe));
    EXPECT_FALSE(fs::exists(old_executable_path(exe)));
    EXPECT_EQ(read_file(exe), package);
}

// Starts like every Debian package (an ar archive whose first member is debian-binary).
std::string deb_package(std::size_t size) {
    std::string bytes = "!<arch>\ndebian-binary   ";
    bytes.resize(size, 'd');
    return bytes;
}

TEST_F(SelfUpdate, InstallerUpdateHandsThePackageToTheSystemFromAPrivateFolder) {
    make_installed();
    publish(releases, {.segment = "linux", .package = deb_package(4096)});
    ServerProcess server(folder.path() / "server", releases);
    ServerUrl url(server.url());
    ASSERT_TRUE(check_for_update(*state, exe));

    // Something the package must not be written through.
    write_file(folder.path() / "elsewhere" / "keep", "x");

    // Refused (the user dismissed the request for rights, or the installation failed): the
    // program runs on as it was, nothing restarts, and the offer stays for another try.
    platform.script_package_failure("Installation non autorisée : Remdex reste dans sa version actuelle");
    auto refused = install_update(*state, exe);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Installation non autorisée : Remdex reste dans sa version actuelle");
    expect_untouched();
    EXPECT_TRUE(pending_update_slot().get());

    platform.script_package_failure(std::nullopt);
    auto answer = install_update(*state, exe);
    ASSERT_TRUE(answer) << answer.error();
    const fs::path update_folder = platform.temp_folder() / "remdex-update";
    const fs::path setup = update_folder / "Remdex_1.4.0_setup.deb";
    EXPECT_EQ(read_file(setup), deb_package(4096));
    EXPECT_EQ(fs::status(update_folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(setup).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(platform.installed_packages(), (std::vector<fs::path>{setup, setup}));
    EXPECT_EQ(read_file(exe), old_program) << "the system's installation replaces the program, not this process";
    // Installed while this process ran; then only the restart is left to a detached command.
    EXPECT_EQ(platform.started_commands(), std::vector<std::string>{"sleep 2; '" + exe.string() + "'"});
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(platform.exit_code(), 0);

    EXPECT_TRUE(clean_update_leftovers(*state, exe));
    EXPECT_FALSE(fs::exists(update_folder));

    // A link planted in place of the folder is refused, and its target stays as it was.
    fs::create_directory_symlink(folder.path() / "elsewhere", update_folder);
    auto planted = install_update(*state, exe);
    ASSERT_FALSE(planted);
    // The kernel names the refused link one way or the other.
    EXPECT_TRUE(planted.error() == std::generic_category().message(ENOTDIR) ||
                planted.error() == std::generic_category().message(ELOOP))
        << planted.error();
    EXPECT_EQ(fs::directory_iterator(folder.path() / "elsewhere")->path().filename(), "keep");
    EXPECT_TRUE(clean_update_leftovers(*state, exe));
    EXPECT_FALSE(fs::exists(fs::symlink_status(update_folder)));
    EXPECT_TRUE(fs::exists(folder.path() / "elsewhere" / "keep"));

    // A program where a package is expected is refused before anything is written.
    publish(folder.path() / "releases-program", {.segment = "linux", .version = "1.4.1"});
    ServerProcess program_server(folder.path() / "server-program", folder.path() / "releases-program");
    ServerUrl program_url(program_server.url());
    pending_update_slot().clear();
    auto program = install_update(*state, exe);
    ASSERT_FALSE(program);
    EXPECT_EQ(program.error(), "Le fichier reçu n'est pas un paquet Debian");
    EXPECT_EQ(platform.installed_packages().size(), 2u);
}

TEST_F(SelfUpdate, RefusedPackagesLeaveTheProgramAlone) {
    struct Case {
        const char* what;
        Release release;
        std::function<void(const fs::path& published)> then;
        std::string expected;
        bool installing;  // "update-installing" emitted before the refusal
    };
    auto tamper = [](const fs::path& published) {
        std::fstream file(published, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(2000);
        file.put('!');
    };
    std::string zip = elf_package(2 * 1024 * 1024);
    zip.replace(0, 4, "PK\x03\x04");
    const Case cases[] = {
        {"tampered after signing", {}, tamper, refused, false},
        {"signed with another key", {.key = "test-only-other.key"}, nullptr, refused, false},
        {"legacy signature", {.legacy = true}, nullptr, refused, false},
        {"1,023 bytes", {.package = elf_package(1023)}, nullptr, "Le fichier reçu est incomplet", false},
        {"signed, but not a program", {.package = zip}, nullptr, "Le fichier reçu n'est pas un programme Linux", true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = folder.path() / ("case" + std::to_string(round++));
        auto published = publish(root / "releases", c.release);
        if (c.then) c.then(published);
        ServerProcess server(root / "server", root / "releases");
        ServerUrl url(server.url());
        pending_update_slot().clear();
        const auto events_before = platform.events().size();

        auto answer = install_update(*state, exe);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.expected);
        bool installing = false;
        for (std::size_t i = events_before; i < platform.events().size(); ++i)
            installing |= platform.events()[i].name == "update-installing";
        EXPECT_EQ(installing, c.installing);
        EXPECT_TRUE(pending_update_slot().get()) << "the offer stays for another try";
        expect_untouched();
    }
}

TEST_F(SelfUpdate, DownloadFailuresAndAnUnreadableSignature) {
    const std::string key = "linux-portable-" + machine_architecture();
    const std::string package = elf_package(4096);
    ScriptedServer scripted([&](const std::string& path) -> std::string {
        if (path == "/package") return http_answer(200, package, "application/octet-stream");
        if (path == "/broken")
            return "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + package;
        return http_answer(404, "no");
    });
    ServerUrl url(scripted.url());

    struct Case {
        const char* what;
        std::string url;
        std::string signature;
        std::string expected;
    };
    const std::string good_signature = base64(read_file(fixture("package.txt.minisig")));
    const Case cases[] = {
        {"package missing", scripted.url() + "/gone", good_signature, "Le serveur a répondu 404"},
        {"connection lost half-way", scripted.url() + "/broken", good_signature, "Téléchargement interrompu"},
        {"plain http to another computer", "http://192.0.2.1/package", good_signature, "Pas de connexion à Internet"},
        {"signature not Base64", scripted.url() + "/package", "not base64!", "Signature illisible"},
        {"signature of another file", scripted.url() + "/package", good_signature, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateInfo info{"1.3.0", "1.4.0", "", std::nullopt, "portable"};
        pending_update_slot().set({info, c.url, c.signature});
        auto answer = install_update(*state, exe);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.expected);
        expect_untouched();
    }
    EXPECT_TRUE(events_named("update-installing").empty());
}

TEST_F(SelfUpdate, PortableSwapFailuresPutTheProgramBack) {
    publish(releases, {});
    ServerProcess server(folder.path() / "server", releases);
    ServerUrl url(server.url());
    ASSERT_TRUE(check_for_update(*state, exe));

    // The second rename fails: the program's file is renamed back.
    InstallOptions options;
    options.rename = [&](const fs::path& from, const fs::path& to) {
        if (from == new_executable_path(exe)) return std::make_error_code(std::errc::permission_denied);
        std::error_code error;
        fs::rename(from, to, error);
        return error;
    };
    auto second = install_update(*state, exe, options);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Impossible de remplacer Remdex : " + std::make_error_code(std::errc::permission_denied).message());
    expect_untouched();

    // The first rename fails (a folder with content holds the "exe.old" name): nothing moved.
    write_file(old_executable_path(exe) / "inside", "x");
    auto first = install_update(*state, exe);
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().starts_with("Impossible de remplacer Remdex : ")) << first.error();
    EXPECT_EQ(read_file(exe), old_program);
    EXPECT_TRUE(platform.started_commands().empty());

    // Unknown program path: the system's text, after the package was verified.
    fs::remove_all(old_executable_path(exe));
    auto unknown = install_update(*state, std::unexpected(std::string("No such file or directory")));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "No such file or directory");
    EXPECT_EQ(read_file(exe), old_program);
}

TEST_F(SelfUpdate, NotifiesOncePerVersionAcrossRestarts) {
    publish(releases, {});
    auto server = std::make_unique<ServerProcess>(folder.path() / "server", releases);
    auto url = std::make_unique<ServerUrl>(server->url());

    update_thread_turn(*state, exe);
    update_thread_turn(*state, exe);
    ASSERT_EQ(platform.notifications().size(), 1u);
    EXPECT_EQ(platform.notifications()[0].title, "Remdex 1.4.0 est disponible");
    EXPECT_EQ(platform.notifications()[0].body, "Ouvrez Remdex pour découvrir les nouveautés et mettre à jour en un clic.");
    auto offers = events_named("update-available");
    ASSERT_EQ(offers.size(), 2u) << "the page hears of the offer at every turn";
    EXPECT_EQ(offers[1].payload["version"], "1.4.0");
    EXPECT_EQ(offers[1].payload["kind"], "portable");

    // A restart: a new state on the same database.
    state.reset();
    pending_update_slot().clear();
    state = open_state();
    update_thread_turn(*state, exe);
    EXPECT_EQ(events_named("update-available").size(), 3u);
    EXPECT_EQ(platform.notifications().size(), 1u);
    EXPECT_EQ(get_setting(state->lock_db()->db(), "update_notified"), "1.4.0");

    // A newer version is notified again, in the current language.
    url.reset();
    server.reset();
    publish(folder.path() / "releases-next", {.version = "1.5.0"});
    ServerProcess next(folder.path() / "server-next", folder.path() / "releases-next");
    ServerUrl next_url(next.url());
    set_language("en");
    update_thread_turn(*state, exe);
    set_language("fr");
    ASSERT_EQ(platform.notifications().size(), 2u);
    EXPECT_EQ(platform.notifications()[1].title, "Remdex 1.5.0 is available");

    // Nothing to offer: nothing emitted, nothing shown.
    ServerUrl nowhere("http://127.0.0.1:9");
    update_thread_turn(*state, exe);
    EXPECT_EQ(events_named("update-available").size(), 4u);
    EXPECT_EQ(platform.notifications().size(), 2u);
}

TEST(SelfUpdatePaths, SiblingsAndShellQuoting) {
    EXPECT_EQ(new_executable_path("/opt/remdex/remdex"), fs::path("/opt/remdex/remdex.exe.new"));
    EXPECT_EQ(old_executable_path("/opt/remdex/remdex"), fs::path("/opt/remdex/remdex.exe.old"));

    // What /bin/sh reads back is exactly the text, whatever it holds.
    for (std::string text : {"plain", "with space", "it's", "$(touch /tmp/x) `id` \"q\" \\ ; & |", "'", ""}) {
        std::string command = "printf %s " + shell_quote(text);
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
        EXPECT_EQ(output, text);
    }
}
