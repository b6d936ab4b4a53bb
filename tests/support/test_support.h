#pragma once
// Shared fixtures of the C++ tests: a temporary folder, a fixed clock, a headless state.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/command_table.h"
#include "core/lib/app_state.h"
#include "shell/headless/headless_platform.h"
#include "support/child_process.h"

namespace remdex::testing {

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

LocalTime at(const std::string& stamp);  // "YYYY-MM-DDTHH:MM:SS"

// A state on a real database in a temporary folder, with a headless platform and a fixed clock.
struct TestApp {
    explicit TestApp(const std::string& now = "2026-03-10T09:00:00");
    TempFolder folder;
    HeadlessPlatform platform;
    FixedClock clock;
    std::unique_ptr<AppState> state;
    Database& db();  // for seeding and reading back, once follow-up tasks ended; do not hold across commands
};

// Points the program at a server (REMDEX_SERVER_URL) for the length of a scope.
class ServerUrl {
public:
    explicit ServerUrl(const std::string& url) { set(url); }
    ~ServerUrl();
    ServerUrl(const ServerUrl&) = delete;
    ServerUrl& operator=(const ServerUrl&) = delete;
    void set(const std::string& url);
};

// remdex-server on a free loopback port, stopped at the end of the scope; a failure to start fails
// the test. The binary: REMDEX_SERVER_BIN, else ../server/remdex-server beside the test's folder.
class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& data_dir, std::vector<std::string> extra = {});
    const std::string& url() const { return url_; }
    void stop() {
        if (process_) process_->stop();
    }

private:
    std::optional<ListeningProcess> process_;
    std::string url_;
};

}  // namespace remdex::testing
