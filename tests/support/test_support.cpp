/*
 * Builds and removes what the tests share: folders, an environment variable, an application state
 * and a server process. TestApp opens the database and attaches it to the state itself, without
 * the start-up hook, so no first-run settings are written. A bad stamp or a database that cannot
 * be opened throws, whereas ServerProcess records a test failure and leaves its URL empty.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "core/db/schema.h"

namespace remdex::testing {

TempFolder::TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("remdex-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    // With an error code the removal does not throw, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Removes the variable rather than restoring an earlier value, so these scopes must not be nested.
ServerUrl::~ServerUrl() { ::unsetenv("REMDEX_SERVER_URL"); }
void ServerUrl::set(const std::string& url) { ::setenv("REMDEX_SERVER_URL", url.c_str(), 1); }

LocalTime at(const std::string& stamp) {
    LocalTime t;
    if (!parse_stamp(stamp, t)) throw std::invalid_argument("bad stamp " + stamp);
    return t;
}

// The state is created last and, as the last member, destroyed first, while the platform and clock
// it works with still exist.
TestApp::TestApp(const std::string& now) : platform(folder.path() / "root", folder.path() / "data"), clock(at(now)) {
    state = std::make_unique<AppState>(Config{}, platform, clock);
    auto opened = open_database(platform.app_data_folder());
    if (!opened) throw std::runtime_error(opened.error());
    state->attach_database(std::move(*opened));
}

Database& TestApp::db() {
    // The connection is handed out without its lock: no follow-up task may still be using it.
    state->wait_for_tasks();
    auto guard = state->lock_db();
    if (!guard) throw std::runtime_error(guard.error());
    return guard->db();  // the lock is released here; tests seed from one thread
}

namespace {

std::filesystem::path server_binary() {
    if (const char* configured = std::getenv("REMDEX_SERVER_BIN"); configured && *configured) return configured;
    // From /b/tests/app this gives /b/server/remdex-server. A variable that is set but empty
    // counts as unset.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "server" / "remdex-server";
}

}  // namespace

ServerProcess::ServerProcess(const std::filesystem::path& data_dir, std::vector<std::string> extra) {
    auto binary = server_binary();
    if (!std::filesystem::exists(binary)) {
        ADD_FAILURE() << "remdex-server not found at " << binary << " (set REMDEX_SERVER_BIN)";
        // process_ stays empty, which makes stop() do nothing.
        return;
    }
    std::vector<std::string> args = {binary.string(), "--data-dir", data_dir.string(), "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    // First line: "listening on URL".
    process_.emplace(std::move(args), std::regex(R"(listening on (\S+))"));
    if (!process_->spawned())
        ADD_FAILURE() << "cannot start " << binary;
    else if (process_->started())
        url_ = process_->match(1);
    else
        ADD_FAILURE() << "remdex-server said: " << process_->first_line();
}

}  // namespace remdex::testing
