#pragma once
// The server's front: one thread waits on every connection (epoll) and reads
// each request's head and body within absolute deadlines; only a complete
// request takes one of the request threads, which answers it through
// cpp-httplib's routing and gives the connection back while it waits.
// Requests that need no store have threads of their own: a database that
// does not answer cannot hold them up.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace server {

struct FrontLimits {
    int threads = 8;  // for the requests that use the store, and as many for the others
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
    // `uses_store` tells from a request's path whether it reaches the store.
    Front(FrontLimits limits, std::function<bool(std::string_view path)> uses_store);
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

    void serve(const std::shared_ptr<Connection>& connection, bool store);
    bool uses_store(const Connection& connection) const;

    FrontLimits limits_;
    std::function<bool(std::string_view)> uses_store_;
    std::unique_ptr<Loop> loop_;
};

}  // namespace server
