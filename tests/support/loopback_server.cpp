/*
 * Serves scripted answers from one background thread: it accepts a connection, parses the request,
 * records it and lets the script write to the socket. The constructor binds and learns its port
 * before the thread starts, so url() works at once. The test's thread shares received_ with the
 * server under mutex_, and stopping_ as an atomic flag. The script runs on the server's thread, so
 * what it captures must outlive the server, and a slow script delays both the next connection and
 * the destructor.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace remdex::testing {

using namespace std::chrono_literals;

void Connection::write(std::string_view data) {
    while (!data.empty()) {
        // send may take only part of the data, hence the loop. Without MSG_NOSIGNAL, a client that
        // hung up would end the test program with SIGPIPE.
        auto sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void Connection::pause(std::chrono::milliseconds how_long) {
    auto until = std::chrono::steady_clock::now() + how_long;
    while (!stopping_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
}

// The length counts bytes, so "é" in UTF-8 counts 2. Each extra header line must bring its own
// CRLF, as only the closing blank line is added.
std::string response(int status, const std::string& body, const std::string& extra_headers) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

LoopbackServer::LoopbackServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed port asks the kernel for a free one, which getsockname reads back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    // The listener is closed only after the join, since the thread still polls it until then.
    thread_.join();
    ::close(listener_);
}

std::vector<Received> LoopbackServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void LoopbackServer::serve() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        // The 20 ms limit bounds how long an idle loop takes to notice stopping_.
        if (::poll(&ready, 1, 20) <= 0) continue;
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        if (auto request = read_request(fd)) {
            {
                // Recorded before the script answers, so a client holding its answer finds its
                // request in received(). The lock is not held while the script runs.
                std::lock_guard lock(mutex_);
                received_.push_back(*request);
            }
            Connection connection(fd, stopping_);
            script_(*request, connection);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

std::optional<Received> LoopbackServer::read_request(int fd) {
    std::string data;
    char buffer[4096];
    auto read_more = [&] {
        pollfd ready{fd, POLLIN, 0};
        // Two seconds of silence, like an error or a closed connection, drops the request without
        // recording it.
        if (::poll(&ready, 1, 2000) <= 0) return false;
        auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    std::size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos)
        if (!read_more()) return std::nullopt;
    Received request;
    std::size_t line_end = data.find("\r\n");
    std::string first = data.substr(0, line_end);
    request.method = first.substr(0, first.find(' '));
    // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so this takes 10 - 3 - 1 = 6 characters
    // from position 4: "/a?b=1".
    request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    for (std::size_t at = line_end + 2; at < end;) {
        std::size_t next = data.find("\r\n", at);
        std::string line = data.substr(at, next - at);
        auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // A repeated header keeps its last value.
        request.headers[name] = value;
        at = next + 2;
    }
    std::size_t length =
        request.headers.contains("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    // The body starts at end + 4, and part of it may have arrived with the headers.
    while (data.size() - (end + 4) < length)
        if (!read_more()) return std::nullopt;
    request.body = data.substr(end + 4, length);
    return request;
}

// The socket is bound but does not listen, so the kernel picks a free number that close then gives
// back.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace remdex::testing
