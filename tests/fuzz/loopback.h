#pragma once
// Plain TCP on 127.0.0.1 for the network targets: a listener that answers every connection
// with the current input, and a client that sends one input and reads the answer to the end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace remdex::fuzzing {

// Reads whatever arrives for at most `wait_ms` of silence; false on end or error.
inline bool read_some(int fd, std::string& into, int wait_ms) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, wait_ms) <= 0) return false;
    char buffer[16 * 1024];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

inline void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

inline int loopback_socket(int port_or_zero, int& bound_port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_or_zero));
    if (port_or_zero == 0) {
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0)
            std::abort();
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        bound_port = ntohs(address.sin_port);
    } else if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request`, closes the sending half, and returns everything the server answered.
inline std::string exchange(int port, std::string_view request) {
    int unused = 0;
    // A long run opens hundreds of connections a second and each closed one waits a minute in
    // TIME_WAIT: when that leaves no local port for a moment, connecting fails. That is this
    // harness's limit, not a fault of the server, so it waits and tries again; a server that
    // stopped listening still ends the run (after two seconds), with the reason.
    int fd = loopback_socket(port, unused);
    for (int attempt = 0; fd < 0 && attempt < 200; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fd = loopback_socket(port, unused);
    }
    if (fd < 0) {
        std::perror("connecting to the server under test");
        std::abort();
    }
    send_all(fd, request);
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    while (read_some(fd, answer, 5000)) {
    }
    ::close(fd);
    return answer;
}

// Length of the body a request head announces (Content-Length, any case); 0 without one.
inline std::size_t announced_body(std::string_view head) {
    std::string lower(head);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

// Answers every connection with the same bytes. The whole request (head and announced body) is
// read first, so closing right after the answer ends the connection cleanly: nothing unread
// means no reset that could cut the answer, and no lingering that would hold up the next
// connection (the listener serves one at a time).
class ScriptedServer {
public:
    ScriptedServer() : fd_(loopback_socket(0, port_)), thread_([this] { serve(); }) { thread_.detach(); }
    int port() const { return port_; }
    void answer_with(std::string bytes) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(bytes);
    }

private:
    void serve() {
        for (;;) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            std::size_t head_end;
            while ((head_end = request.find("\r\n\r\n")) == std::string::npos && read_some(client, request, 2000)) {
            }
            if (head_end != std::string::npos) {
                const std::size_t whole = head_end + 4 + announced_body(std::string_view(request).substr(0, head_end));
                while (request.size() < whole && read_some(client, request, 2000)) {
                }
            }
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                answer = answer_;
            }
            send_all(client, answer);
            ::close(client);
        }
    }

    int port_ = 0;
    int fd_;
    std::mutex mutex_;
    std::string answer_;
    std::thread thread_;
};

}  // namespace remdex::fuzzing
