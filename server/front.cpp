#include "server/front.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/request_framer.h"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Deadlines are checked this often: a connection is cut at most this late.
constexpr auto kSweep = 100ms;
// After an answer, a request thread waits this long for the next request on the
// same connection before handing it back: a busy client sends it at once, and
// the round trip through the waiting thread costs more than the answer.
constexpr auto kLinger = 2ms;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

// Never negative, because poll takes a negative timeout as waiting without end.
int remaining_ms(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// For a family other than IPv4 and IPv6, the text is empty and the port is left as it was.
void address_of(const sockaddr_storage& storage, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (storage.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

struct Front::Connection {
    explicit Connection(std::size_t payload_max) : framer(payload_max) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // The TLS closing message needs a finished handshake and a socket that is still open, so
        // it goes first. OpenSSL's error queue belongs to the thread, not the connection; here and
        // elsewhere it is cleared so that one connection's old error is not taken for another's.
        if (ssl && handshaken) {
            ERR_clear_error();
            SSL_shutdown(ssl.get());
        }
        ssl.reset();
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    int fd = -1;
    std::unique_ptr<SSL, SslFree> ssl;
    bool handshaken = false;
    bool wants_write = false;  // the TLS handshake waits to write
    std::string address;
    int port = 0;
    std::string local_address;
    int local_port = 0;

    // May also hold the start of the next request. A RequestStream views this buffer, so it must
    // not change while an answer is being made.
    std::string in;  // octets received and not yet answered
    RequestFramer framer;
    bool idle = false;  // kept alive, no octet of the next request yet
    // When the sweep cuts a waiting connection. It is set for the head, for the body and for the
    // idle time, and is not moved by further octets of the same part, so trickling octets does not
    // buy time.
    Clock::time_point deadline;
    // Reset after each answer; RequestStream also reads it to know that the routing's own "100
    // Continue" is a repeat.
    bool continue_sent = false;
    std::size_t served = 0;
    // Set by a request thread to make take_back let the connection go.
    bool closing = false;

    // One write without waiting, for the answers the front gives itself.
    void try_write(std::string_view text) {
        ERR_clear_error();
        if (ssl)
            (void)SSL_write(ssl.get(), text.data(), static_cast<int>(text.size()));
        else
            (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Writes everything, waiting for the socket up to `timeout` each time it is full.
    bool write_all(const char* data, std::size_t size, std::chrono::milliseconds timeout) {
        while (size > 0) {
            // TLS can need to read before it can go on writing, so the direction to wait for
            // depends on the error.
            short wait_for = POLLOUT;
            ssize_t n;
            if (ssl) {
                ERR_clear_error();
                const int r = SSL_write(ssl.get(), data, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)));
                if (r > 0) {
                    n = r;
                } else {
                    const int error = SSL_get_error(ssl.get(), r);
                    if (error == SSL_ERROR_WANT_READ) wait_for = POLLIN;
                    else if (error != SSL_ERROR_WANT_WRITE) return false;
                    // Makes a TLS wait look like a full plain socket, so both reach the same poll.
                    // `data` and `size` stay unchanged, as OpenSSL requires the retried write to
                    // repeat its arguments.
                    n = -1;
                    errno = EAGAIN;
                }
            } else {
                n = ::send(fd, data, size, MSG_NOSIGNAL);
            }
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            // The timeout starts afresh at each wait: with 5 seconds, a large answer may take
            // minutes as long as the socket accepts something within each 5.
            pollfd waiting{fd, wait_for, 0};
            if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
        }
        return true;
    }

    // Acknowledges at once what came of a request that is not whole yet. A
    // sender that keeps Nagle's rule (nginx does on its upstream connections)
    // holds the rest of a large body until its last small segment is
    // acknowledged, and a kept-alive connection's ACK is otherwise delayed
    // (40 ms or more): each such request would wait that long.
    void acknowledge() const {
        const int yes = 1;
        (void)setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &yes, sizeof yes);
    }

    // Takes in what has arrived, without waiting; false when the peer closed or failed.
    bool receive(const FrontLimits& limits) {
        char buffer[64 * 1024];
        while (framer.frame().state == RequestFrame::State::partial) {
            ssize_t n;
            if (ssl) {
                ERR_clear_error();
                const int r = SSL_read(ssl.get(), buffer, sizeof buffer);
                if (r <= 0) {
                    const int error = SSL_get_error(ssl.get(), r);
                    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
                    if (!in.empty()) acknowledge();
                    return true;
                }
                n = r;
            } else {
                n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n == 0) return false;
                if (n < 0) {
                    if (errno == EINTR) continue;
                    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
                    if (!in.empty()) acknowledge();
                    return true;
                }
            }
            in.append(buffer, static_cast<std::size_t>(n));
            took(limits);
        }
        return true;
    }

    // Follows the request in `in`; its deadlines start with its first octet and with its body.
    void took(const FrontLimits& limits) {
        // With nothing behind the last request, the connection must stay idle and keep its idle
        // deadline.
        if (in.empty()) return;
        const auto now = Clock::now();
        if (idle) {
            idle = false;
            deadline = now + limits.head_timeout;
        }
        // Read before advance, because only the change from false to true may start the body's
        // deadline.
        const bool head_was_done = framer.frame().head_done;
        const auto& frame = framer.advance(in);
        // A body that came along with its head needs neither a deadline nor a "100 Continue".
        if (frame.state != RequestFrame::State::partial) return;
        if (frame.head_done && !head_was_done) {
            deadline = now + limits.body_timeout;
            if (frame.expects_continue && !continue_sent) {
                continue_sent = true;
                try_write(kContinue);
            }
        }
    }

    bool complete() const { return framer.frame().state == RequestFrame::State::complete; }

    // Waits for the next request for `linger`; true when it came whole.
    bool next_request(const FrontLimits& limits, Clock::duration linger) {
        const auto until = Clock::now() + linger;
        for (;;) {
            if (complete()) return true;
            if (framer.frame().state != RequestFrame::State::partial) return false;
            // Octets OpenSSL has already decrypted no longer make the socket readable, so poll
            // could wait in vain for them.
            if (!(ssl && SSL_pending(ssl.get()) > 0)) {
                pollfd waiting{fd, POLLIN, 0};
                const int ready = ::poll(&waiting, 1, remaining_ms(until));
                // Nothing is lost on a timeout: a half-received request stays in `in` and the loop
                // carries on from there.
                if (ready <= 0) return false;
            }
            if (!receive(limits)) {
                closing = true;
                return false;
            }
            // Bounds the wait for a client whose octets keep arriving without completing a
            // request.
            if (Clock::now() >= until) return complete();
        }
    }
};

namespace {

// The request as the routing reads it: the octets the front gathered, nothing
// more (the end of a body without a length is the end of what came), then the
// answer straight to the socket.
class RequestStream final : public httplib::Stream {
public:
    // The view covers `length` octets only, so a following request in the same buffer is not read
    // as part of this one. The connection must outlive the stream.
    RequestStream(Front::Connection& connection, std::size_t length, std::uint64_t dropped,
                  std::chrono::milliseconds write_timeout)
        : c_(connection), request_(connection.in.data(), length), dropped_(dropped), write_timeout_(write_timeout),
          swallow_continue_(connection.continue_sent) {}

    bool is_readable() const override { return at_ < request_.size() || dropped_ > 0; }
    bool is_writable() const override {
        pollfd waiting{c_.fd, POLLOUT, 0};
        return ::poll(&waiting, 1, static_cast<int>(write_timeout_.count())) > 0;
    }
    // Gives the buffered octets first, then the dropped ones, then 0 for the end. With 200
    // buffered and 5000 dropped, the caller reads 200 real octets followed by 5000 zeros.
    ssize_t read(char* ptr, size_t size) override {
        if (at_ < request_.size()) {
            const std::size_t n = std::min(size, request_.size() - at_);
            std::memcpy(ptr, request_.data() + at_, n);
            at_ += n;
            return static_cast<ssize_t>(n);
        }
        // A dropped body reads as zeros: only its length matters to the refusal.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, dropped_));
        std::memset(ptr, 0, n);
        dropped_ -= n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        // The front said "100 Continue" while the body came; the routing says it again.
        if (swallow_continue_ && std::string_view(ptr, size) == kContinue) {
            swallow_continue_ = false;
            // Reported as written in full, so the routing carries on as if it had sent it.
            return static_cast<ssize_t>(size);
        }
        // A write succeeds whole or fails; a partial count is never returned.
        return c_.write_all(ptr, size, write_timeout_) ? static_cast<ssize_t>(size) : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.address;
        port = c_.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.local_address;
        port = c_.local_port;
    }
    socket_t socket() const override { return c_.fd; }

private:
    Front::Connection& c_;
    std::string_view request_;
    std::size_t at_ = 0;
    std::uint64_t dropped_;
    std::chrono::milliseconds write_timeout_;
    bool swallow_continue_;
};

}  // namespace

// State of the event loop. Request threads touch only `returned`, under its mutex, and the wake
// descriptor and atomics; `waiting`, `per_address` and the accepting fields belong to the loop's
// thread and have no lock.
struct Front::Loop {
    int epoll = -1;
    int listener = -1;
    int wake = -1;
    std::unique_ptr<SSL_CTX, SslCtxFree> tls;
    std::unique_ptr<httplib::ThreadPool> store_pool;  // requests that use the store
    std::unique_ptr<httplib::ThreadPool> pool;        // the others
    std::unordered_map<int, std::shared_ptr<Connection>> waiting;  // read by the loop
    std::unordered_map<std::string, int> per_address;               // open connections
    std::mutex returned_mutex;
    std::vector<std::shared_ptr<Connection>> returned;  // by the request threads
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    bool accepting = true;
    Clock::time_point accept_again;

    ~Loop() {
        waiting.clear();
        returned.clear();
        for (int fd : {epoll, listener, wake})
            if (fd >= 0) ::close(fd);
    }

    void watch(int fd, std::uint32_t events, int op) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        (void)epoll_ctl(epoll, op, fd, &event);
    }

    // Called by the request threads. The connection is listed before the wake is written, so the
    // loop finds it when it wakes. Several wakes may merge into one, which is enough because
    // take_back empties the whole list.
    void give_back(std::shared_ptr<Connection> connection) {
        {
            std::lock_guard lock(returned_mutex);
            returned.push_back(std::move(connection));
        }
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    // Undoes the count made in accept_all, so it must run exactly once for each counted
    // connection. An entry that reaches zero is erased, which keeps the map from growing with
    // every address seen.
    void release(const std::shared_ptr<Connection>& connection) {
        auto it = per_address.find(connection->address);
        if (it != per_address.end() && --it->second <= 0) per_address.erase(it);
    }

    // Leaves epoll before the map, because erasing the entry can close the socket and its number
    // may then be given to a new connection.
    void drop(int fd) {
        auto it = waiting.find(fd);
        if (it == waiting.end()) return;
        epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        release(it->second);
        waiting.erase(it);
    }
};

Front::Front(FrontLimits limits, std::function<bool(std::string_view)> uses_store)
    : limits_(limits), uses_store_(std::move(uses_store)), loop_(std::make_unique<Loop>()) {
    // Made here rather than in run, so stop has something to write to even before the loop starts.
    loop_->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// A loop still running on another thread is stopped, and waited for, first.
Front::~Front() {
    if (!loop_->running) return;
    stop();
    loop_->running.wait(true);
}

std::expected<void, std::string> Front::use_tls(const std::string& cert_file, const std::string& key_file) {
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx) return std::unexpected("cannot start TLS");
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx.get()) != 1)
        return std::unexpected("cannot use the TLS certificate or key");
    // Installed only once certificate and key have loaded and match, so a failed call leaves the
    // earlier setting alone.
    loop_->tls = std::move(ctx);
    return {};
}

// Tries the resolved addresses in order and keeps the first that can be bound and listened on.
// Port 0 lets the system choose, and the port actually bound is returned.
std::expected<int, std::string> Front::bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found) != 0)
        return std::unexpected("cannot resolve " + host);
    int fd = -1;
    for (auto* at = found; at && fd < 0; at = at->ai_next) {
        // Must not block: accept_all calls accept4 until nothing is queued, and a blocking
        // listener would stall the loop there.
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) continue;
        const int yes = 1, no = 0;
        // Lets a restarted server bind while connections of the previous run are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Lets a socket on the IPv6 wildcard address take IPv4 clients too.
        if (at->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        if (::bind(fd, at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return std::unexpected("cannot listen on " + host + ":" + service);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    std::string ip;
    int bound_port = 0;
    address_of(bound, ip, bound_port);
    loop_->listener = fd;
    // cpp-httplib stops streaming a content provider's answer once this is invalid.
    svr_sock_ = fd;
    return bound_port;
}

void Front::stop() {
    // Set before the wake, so the loop sees it as soon as it returns from epoll_wait.
    loop_->stopping = true;
    const std::uint64_t one = 1;
    (void)!::write(loop_->wake, &one, sizeof one);
}

// Finds the path without its query: "GET /feeds/a?x=1 HTTP/1.1" gives "/feeds/a". A request line
// without a space is sent to the store's threads.
bool Front::uses_store(const Connection& c) const {
    // The request line: METHOD SP TARGET SP VERSION.
    const std::string_view in(c.in);
    const auto start = in.find(' ');
    if (start == std::string_view::npos) return true;
    const auto end = in.find_first_of(" ?\r\n", start + 1);
    return uses_store_(in.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
}

// Runs on a request thread, with `store` telling which pool that is. It answers requests as long
// as the next one arrives whole within the linger and belongs to the same pool, then returns the
// connection to the loop.
void Front::serve(const std::shared_ptr<Connection>& connection, bool store) {
    Connection& c = *connection;
    // 5 seconds and 500000 microseconds give 5500 milliseconds.
    const std::chrono::milliseconds write_timeout(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
    do {
        const RequestFrame frame = c.framer.frame();
        // With a maximum of 100, the hundredth request is the last: 99 were served before it and
        // 99 + 1 reaches the limit.
        const bool last = c.served + 1 >= keep_alive_max_count_ || frame.close_after;
        RequestStream stream(c, frame.length, frame.dropped, write_timeout);
        bool closed = false;
        const bool answered = process_request(stream, last, closed, nullptr);
        ++c.served;
        // Removes this request only, and only after its answer, since the stream reads from the
        // same buffer.
        c.in.erase(0, frame.length);
        c.framer.reset();
        c.continue_sent = false;
        if (!answered || closed || last) {
            c.closing = true;
            break;
        }
        // Set before took, which ends the idle state and starts the head's deadline if octets are
        // already there.
        c.idle = true;
        c.deadline = Clock::now() + limits_.idle_timeout;
        c.took(limits_);  // a request sent right behind the last one
    } while (!loop_->stopping && c.next_request(limits_, kLinger) && uses_store(c) == store);
    // A whole request that belongs to the other threads goes there through the loop.
    loop_->give_back(connection);
}

// Blocks until stop or a failure. False means that the setup, the wait for events or the listener
// failed; true means an ordinary stop.
bool Front::run() {
    Loop& loop = *loop_;
    if (loop.listener < 0 || loop.wake < 0) return false;
    loop.epoll = epoll_create1(EPOLL_CLOEXEC);
    if (loop.epoll < 0) return false;
    loop.running = true;
    // Each pool gets the full thread count, so twice that many may run, and requests held up by
    // the store leave the other pool's threads free.
    loop.store_pool = std::make_unique<httplib::ThreadPool>(static_cast<std::size_t>(limits_.threads));
    loop.pool = std::make_unique<httplib::ThreadPool>(static_cast<std::size_t>(limits_.threads));
    loop.watch(loop.listener, EPOLLIN, EPOLL_CTL_ADD);
    loop.watch(loop.wake, EPOLLIN, EPOLL_CTL_ADD);

    auto dispatch = [&](std::shared_ptr<Connection> connection) {
        const bool store = uses_store(*connection);
        (store ? loop.store_pool : loop.pool)->enqueue([this, connection, store] { serve(connection, store); });
    };
    // The socket leaves epoll before a request thread gets it, or the loop would react to octets
    // that the thread is about to read. The local copy keeps the connection alive across the
    // erase.
    auto hand_over = [&](int fd) {
        auto it = loop.waiting.find(fd);
        auto connection = it->second;
        epoll_ctl(loop.epoll, EPOLL_CTL_DEL, fd, nullptr);
        loop.waiting.erase(it);
        dispatch(std::move(connection));
    };
    // Reads what came on a connection; hands it over once a request is whole.
    auto take_in = [&](int fd) {
        // The reference holds only while the entry is in `waiting`, hence the immediate return
        // after every drop or hand_over.
        auto& c = *loop.waiting.at(fd);
        if (c.ssl && !c.handshaken) {
            ERR_clear_error();
            const int r = SSL_accept(c.ssl.get());
            if (r != 1) {
                const int error = SSL_get_error(c.ssl.get(), r);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return loop.drop(fd);
                // The socket is watched for writing only while the handshake asks for it: it is
                // writable nearly all the time and would wake the loop without pause.
                const bool wants_write = error == SSL_ERROR_WANT_WRITE;
                if (wants_write != c.wants_write) {
                    c.wants_write = wants_write;
                    loop.watch(fd, wants_write ? EPOLLOUT : EPOLLIN, EPOLL_CTL_MOD);
                }
                return;
            }
            c.handshaken = true;
            if (c.wants_write) {
                c.wants_write = false;
                loop.watch(fd, EPOLLIN, EPOLL_CTL_MOD);
            }
        }
        // Also tried right after the handshake, because OpenSSL may already have read the first
        // request and epoll would then report nothing.
        if (!c.receive(limits_)) return loop.drop(fd);
        switch (c.framer.frame().state) {
            case RequestFrame::State::partial: return;
            case RequestFrame::State::complete: return hand_over(fd);
            case RequestFrame::State::head_too_large:
                c.try_write("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
                            "Connection: close\r\n\r\n");
                return loop.drop(fd);
        }
    };
    // Takes every queued connection, counts it against its address and starts its first deadline.
    // Other accept errors, including an empty queue, just end the round.
    auto accept_all = [&] {
        for (;;) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            const int fd = accept4(loop.listener, reinterpret_cast<sockaddr*>(&peer), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: wait for some to close rather than spin.
                    epoll_ctl(loop.epoll, EPOLL_CTL_DEL, loop.listener, nullptr);
                    loop.accepting = false;
                    loop.accept_again = Clock::now() + kSweep;
                }
                return;
            }
            auto c = std::make_shared<Connection>(payload_max_length_);
            c->fd = fd;
            address_of(peer, c->address, c->port);
            int& open = loop.per_address[c->address];
            // A limit of 0 turns this off; with 20, the 21st open connection is refused.
            // Connections held by request threads count too.
            if (limits_.connections_per_address > 0 && open >= limits_.connections_per_address) {
                if (open == 0) loop.per_address.erase(c->address);
                // Over TLS the handshake has not happened yet, so a plain answer would mean
                // nothing to the client.
                if (!loop.tls)
                    c->try_write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 10\r\n"
                                 "Connection: close\r\n\r\n");
                continue;  // closed as it goes out of scope
            }
            // From here on the connection is counted, so a path that abandons it must call
            // release.
            ++open;
            sockaddr_storage local{};
            length = sizeof local;
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
            address_of(local, c->local_address, c->local_port);
            // Headers and a small body go out in separate writes; without this each
            // answer on a kept-alive connection waits for a delayed ACK.
            const int yes = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            if (loop.tls) {
                c->ssl.reset(SSL_new(loop.tls.get()));
                if (!c->ssl || SSL_set_fd(c->ssl.get(), fd) != 1) {
                    loop.release(c);
                    continue;
                }
                SSL_set_accept_state(c->ssl.get());
            }
            // This deadline covers the TLS handshake as well as the first request's head.
            c->deadline = Clock::now() + limits_.head_timeout;
            loop.waiting.emplace(fd, c);
            loop.watch(fd, EPOLLIN, EPOLL_CTL_ADD);
            take_in(fd);  // a client that sent its request with the connection
        }
    };
    // Sorts the returned connections into those to close, those to dispatch and those to wait on.
    auto take_back = [&] {
        std::vector<std::shared_ptr<Connection>> back;
        {
            std::lock_guard lock(loop.returned_mutex);
            // Swapped out so that the mutex is not held while connections are closed or
            // dispatched.
            back.swap(loop.returned);
        }
        for (auto& c : back) {
            if (c->closing || loop.stopping) {
                loop.release(c);
                continue;
            }
            // This request is already in `in`, so no event would announce it. It may belong to the
            // other pool or have come whole just as the thread gave up.
            if (c->complete()) {
                dispatch(std::move(c));
                continue;
            }
            const int fd = c->fd;
            loop.waiting.emplace(fd, std::move(c));
            loop.watch(fd, EPOLLIN, EPOLL_CTL_ADD);
        }
    };
    auto sweep = [&] {
        const auto now = Clock::now();
        // Collected first, because drop erases from the map being walked.
        std::vector<int> late;
        for (const auto& [fd, c] : loop.waiting)
            if (now >= c->deadline) late.push_back(fd);
        for (int fd : late) loop.drop(fd);
        // Puts the listener back once the pause after running out of descriptors is over.
        if (!loop.accepting && now >= loop.accept_again) {
            loop.accepting = true;
            loop.watch(loop.listener, EPOLLIN, EPOLL_CTL_ADD);
        }
    };

    bool listener_failed = false;
    auto next_sweep = Clock::now() + kSweep;
    epoll_event events[256];
    while (!loop.stopping) {
        // remaining_ms rounds down; without the added millisecond, the last fraction before a
        // sweep would be spent spinning on a zero timeout.
        const int count = epoll_wait(loop.epoll, events, 256, remaining_ms(next_sweep) + 1);
        if (count < 0 && errno != EINTR) {
            listener_failed = true;
            break;
        }
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == loop.wake) {
                // Empties the counter, or epoll would report the descriptor again at every wait.
                std::uint64_t value;
                (void)!::read(loop.wake, &value, sizeof value);
                take_back();
            } else if (fd == loop.listener) {
                if (events[i].events & EPOLLERR) {
                    listener_failed = true;
                    // The break leaves only the loop over events; this flag is what ends the outer
                    // one.
                    loop.stopping = true;
                    break;
                }
                accept_all();
            } else if (loop.waiting.contains(fd)) {
                take_in(fd);
            }
        }
        // Tested against the clock after each batch, so steady traffic cannot hold off the sweep.
        if (Clock::now() >= next_sweep) {
            sweep();
            next_sweep = Clock::now() + kSweep;
        }
    }
    // Comes before the shutdowns, which wait for the request threads: a long streamed answer ends
    // early instead of delaying them.
    svr_sock_ = INVALID_SOCKET;
    loop.store_pool->shutdown();
    loop.pool->shutdown();
    // With both pools finished nobody adds to `returned`, so this last round releases every
    // connection still listed there.
    take_back();
    loop.waiting.clear();
    loop.running = false;
    loop.running.notify_all();
    return !listener_failed;
}

}  // namespace server
