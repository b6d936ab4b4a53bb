/*
 * Forks and executes a program, reads its first line of output and keeps the groups a regular
 * expression finds in it. All of this happens in the constructor, which reports failure through
 * spawned() and started() instead of throwing. stop() and wait_exit() share pid_, which becomes -1
 * once the child is reaped, so a later call cannot signal a process number that was given to
 * another program. DevbridgeProcess adds fixed arguments and reads its port and token from the
 * groups.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace remdex::testing {

using namespace std::chrono_literals;

ListeningProcess::ListeningProcess(std::vector<std::string> args, const std::regex& first_line,
                                   std::chrono::milliseconds wait) {
    // The pointers borrow from args, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Close-on-exec: another test's child must not hold these pipes open. `failed` carries the
    // errno of a failed exec; it reads empty once the program runs.
    int out[2], failed[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(failed, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    // A failed fork leaves -1 and follows the parent's path: spawned_ stays false and stop() has
    // nothing to end.
    pid_ = ::fork();
    if (pid_ == 0) {
        // A crashed test must not leave its child running.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        // Saved first, because the write may change errno.
        const int error = errno;
        (void)!::write(failed[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(failed[1]);
    int error = 0;
    // Blocks until the exec is decided. Success closes the child's end and read returns 0; failure
    // delivers the errno bytes. The parent's copy of the write end must be closed by now, or the
    // read would not end.
    spawned_ = pid_ > 0 && ::read(failed[0], &error, sizeof error) == 0;
    ::close(failed[0]);

    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (spawned_ && line_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[256];
        auto n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line_.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // Without a newline find gives npos and the partial line is kept whole.
    line_ = line_.substr(0, line_.find('\n'));
    std::smatch found;
    // Group 0 is the whole match, so a match leaves groups_ non-empty even for a pattern without
    // groups.
    if (std::regex_search(line_, found, first_line))
        for (const auto& group : found) groups_.push_back(group.str());
}

int ListeningProcess::stop() {
    if (pid_ <= 0) return exit_code_;
    ::kill(pid_, SIGTERM);
    exit_code_ = wait_exit(5s);
    // The child outlasted five seconds; the blocking waitpid after SIGKILL keeps it from staying a
    // zombie.
    if (exit_code_ == -1) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return exit_code_;
}

int ListeningProcess::wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // Follows the shell's convention: an end by SIGTERM, signal 15, gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

namespace {

std::vector<std::string> devbridge_args(const std::string& binary, const std::filesystem::path& data,
                                        std::vector<std::string> extra) {
    std::vector<std::string> args = {binary,    "--data-dir", data.string(), "--port", "0", "--clock",
                                     "2026-03-10T09:00:00", "--no-background"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

}  // namespace

DevbridgeProcess::DevbridgeProcess(const std::string& binary, const std::filesystem::path& data,
                                   std::vector<std::string> extra)
    : process_(devbridge_args(binary, data, std::move(extra)),
               std::regex(R"(^listening on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})$)")) {
    // process_ is already complete here, so its destructor stops the child when this throws.
    if (!process_.started()) throw std::runtime_error("unexpected first line: " + process_.first_line());
    port_ = std::stoi(process_.match(1));
    token_ = process_.match(2);
}

}  // namespace remdex::testing
