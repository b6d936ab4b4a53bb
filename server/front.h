#pragma once
// The server's front: one thread waits on every connection (epoll) and reads
// each request's head and body within absolute deadlines; only a complete
// request takes one of the request threads, which answers it through
// cpp-httplib's routing and gives the connection back while it waits.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

namespace server {

struct FrontLimits {
    int threads = 8;
    // From a request's first octet (from the accept, TLS handshake included,
    // for a connection's first request) to the end of its head.
    std::chrono::milliseconds head_timeout = std::chrono::seconds(10);
    // From the end of the head to the end of the body.
    std::chrono::milliseconds body_timeout = std::chrono::seconds(60);
    // How long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(5);
    int connections_per_address = 32;  // 0: no cap
};

class Front : public httplib::Server {
public:
    explicit Front(FrontLimits limits);
    ~Front() override;

    std::expected<void, std::string> use_tls(const std::string& cert_file, const std::string& key_file);
    // The port bound (the one given, or a free one for 0).
    std::expected<int, std::string> bind(const std::string& host, int port);
    // Serves until stop(); false when the listening socket failed.
    bool run();
    void stop();

    struct Connection;  // one client's socket and what it sent

private:
    struct Loop;

    void serve(const std::shared_ptr<Connection>& connection);

    FrontLimits limits_;
    std::unique_ptr<Loop> loop_;
};

}  // namespace server
