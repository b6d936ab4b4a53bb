#pragma once
// A program the tests start and talk to: it announces where it listens on its first line of output.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace remdex::testing {

// Started from args[0] with its output on a pipe; stopped at the end of the scope.
class ListeningProcess {
public:
    // Reads the first line for at most `wait`, then lets go of the output.
    ListeningProcess(std::vector<std::string> args, const std::regex& first_line,
                     std::chrono::milliseconds wait = std::chrono::seconds(10));
    ~ListeningProcess() { stop(); }
    ListeningProcess(const ListeningProcess&) = delete;
    ListeningProcess& operator=(const ListeningProcess&) = delete;

    bool spawned() const { return spawned_; }
    // The first line matched; match(i) is then its group i.
    bool started() const { return !groups_.empty(); }
    const std::string& first_line() const { return line_; }
    std::string match(std::size_t group) const { return group < groups_.size() ? groups_[group] : std::string(); }

    // SIGTERM, then the exit status; -1 when it had to be killed.
    int stop();
    // For a program expected to quit by itself: its exit status, or -1 if still running after `limit`.
    int wait_exit(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    bool spawned_ = false;
    std::string line_;
    std::vector<std::string> groups_;
    int exit_code_ = -1;
};

// remdex-devbridge on a data folder, at 2026-03-10T09:00:00 and without background work; throws
// when it does not announce its port and token.
class DevbridgeProcess {
public:
    DevbridgeProcess(const std::string& binary, const std::filesystem::path& data, std::vector<std::string> extra = {});
    int port() const { return port_; }
    const std::string& token() const { return token_; }

private:
    ListeningProcess process_;
    int port_ = 0;
    std::string token_;
};

}  // namespace remdex::testing
