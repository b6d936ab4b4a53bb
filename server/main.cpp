// remdex-server: update offers and packages, calendar feeds, the phone and
// privacy pages, and the feedback form of Remdex.

#include <sodium.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "server/front.h"
#include "server/options.h"
#include "server/routes.h"
#include "server/store.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPurgeInterval = 1h;
constexpr auto kReleaseRescan = 10s;

struct Purged {
    std::int64_t feeds = 0;
    std::int64_t reviews = 0;
    bool failed = false;
};

Purged purge_expired(const server::Clock& clock, server::FeedStore& feeds, server::ReviewStore& reviews) {
    const auto now = clock.now();
    Purged purged;
    if (auto count = feeds.purge(now); count) {
        purged.feeds = *count;
    } else {
        purged.failed = true;
        std::cerr << "remdex-server: purging feeds: " << count.error() << std::endl;
    }
    if (auto count = reviews.purge(now); count) {
        purged.reviews = *count;
    } else {
        purged.failed = true;
        std::cerr << "remdex-server: purging reviews: " << count.error() << std::endl;
    }
    return purged;
}

std::string url_host(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

int run(const server::Options& options) {
    // One connection per request thread, which the hourly purge shares.
    auto store = server::open_store(options.data_dir, options.database, static_cast<std::size_t>(options.threads));
    if (!store) {
        std::cerr << "remdex-server: " << store.error() << std::endl;
        return 1;
    }
    server::FeedStore feeds(**store);
    server::ReviewStore reviews(**store);
    const server::Clock clock(options.clock_file);
    // Expired data goes before the first request can see it.
    const Purged purged = purge_expired(clock, feeds, reviews);
    if (options.purge_only) {
        std::cout << "purged " << purged.feeds << " feeds and " << purged.reviews << " reviews" << std::endl;
        return purged.failed ? 1 : 0;
    }

    const bool tls = !options.tls_cert.empty();
    server::Front http(server::FrontLimits{
        .threads = options.threads,
        .head_timeout = std::chrono::seconds(options.head_timeout),
        .body_timeout = std::chrono::seconds(options.body_timeout),
        .connections_per_address = options.connections_per_address,
    }, server::uses_store);
    if (tls) {
        if (auto used = http.use_tls(options.tls_cert, options.tls_key); !used) {
            std::cerr << "remdex-server: " << used.error() << std::endl;
            return 1;
        }
    }
    http.set_keep_alive_max_count(100);

    const auto bound = http.bind(options.host, options.port);
    if (!bound) {
        std::cerr << "remdex-server: cannot listen on " << options.host << ":" << options.port << std::endl;
        return 1;
    }
    const int port = *bound;

    const std::string own_url = std::string(tls ? "https://" : "http://") + url_host(options.host) + ":" +
                                std::to_string(port);
    const std::string public_url = options.public_url.empty() ? own_url : options.public_url;
    server::UpdateOffers offers(options.releases, public_url, kReleaseRescan);
    const server::RouteContext context{clock, feeds, reviews, options.releases, public_url, offers};
    server::install_routes(http, context);

    std::mutex purge_mutex;
    std::condition_variable_any purge_wake;
    std::jthread purger([&](std::stop_token stop) {
        std::unique_lock lock(purge_mutex);
        while (!stop.stop_requested()) {
            purge_wake.wait_for(lock, stop, kPurgeInterval, [] { return false; });
            if (!stop.stop_requested()) (void)purge_expired(clock, feeds, reviews);
        }
    });

    // SIGINT and SIGTERM were blocked in main before any thread started; this
    // thread alone receives them and stops the server cleanly.
    std::atomic<bool> signalled{false};
    std::jthread signals([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int received = 0;
        sigwait(&set, &received);
        signalled = true;
        http.stop();
    });

    std::cout << "listening on " << own_url << std::endl;
    const bool served = http.run();
    // A listen that ends by itself (not through a signal) still has to free the signal thread.
    const bool by_signal = signalled;
    if (!by_signal) pthread_kill(signals.native_handle(), SIGTERM);
    purger.request_stop();
    signals.join();
    if (!served && !by_signal) {
        std::cerr << "remdex-server: the listening socket failed" << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) {
        std::cerr << "remdex-server: libsodium cannot start" << std::endl;
        return 1;
    }
    auto options = server::parse_options(argc, argv);
    if (!options) {
        std::cerr << "remdex-server: " << options.error() << "\n" << server::kUsage;
        return 2;
    }
    // Feed bodies of up to 4 MiB are allocated and freed at every request; by
    // default glibc hands that memory back to the system at each free and
    // faults it in again at the next request, which costs more than the request.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return run(*options);
}
