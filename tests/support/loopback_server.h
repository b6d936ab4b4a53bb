#pragma once
// A small scripted HTTP server on loopback, for the tests of what the program sends and how
// it reads answers: one connection at a time, each closed after its answer.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace remdex::testing {

struct Received {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// The accepted connection, handed to the script.
class Connection {
public:
    Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    void write(std::string_view data);
    // Waits, but not beyond the end of the test.
    void pause(std::chrono::milliseconds how_long);

private:
    int fd_;
    const std::atomic<bool>& stopping_;
};

using Script = std::function<void(const Received&, Connection&)>;

// A whole answer: status line, length, "Connection: close", the extra header lines, body.
std::string response(int status, const std::string& body, const std::string& extra_headers = "");

class LoopbackServer {
public:
    explicit LoopbackServer(Script script);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port_) + path;
    }
    std::vector<Received> received() const;

private:
    void serve();
    std::optional<Received> read_request(int fd);

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::thread thread_;
};

// A loopback port on which nobody listens.
int closed_port();

}  // namespace remdex::testing
