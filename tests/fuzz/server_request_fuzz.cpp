// A request to the maker's server as it arrives on the socket: request line, headers (the
// calendar key, Content-Length, Transfer-Encoding, validators) and body (the feed's text, the
// review form), read by the server's front and answered by the real routes over a real SQLite store.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "server/clock.h"
#include "server/feed_store.h"
#include "server/front.h"
#include "server/releases.h"
#include "server/review_store.h"
#include "server/routes.h"
#include "server/store.h"
#include "tests/fuzz/scratch.h"
#include "tests/fuzz/loopback.h"

namespace {

struct RunningServer {
    std::unique_ptr<server::Store> store = [] {
        auto opened = server::open_store(remdex::fuzzing::scratch_folder("server"), "", 2);
        if (!opened) std::abort();
        return std::move(*opened);
    }();
    server::FeedStore feeds{*store};
    server::ReviewStore reviews{*store};
    server::UpdateOffers offers{{}, "http://127.0.0.1", std::chrono::seconds(10)};
    server::RouteContext context{server::Clock(), feeds, reviews, {}, "http://127.0.0.1", offers};
    server::Front http{server::FrontLimits{.threads = 2, .head_timeout = std::chrono::seconds(2)}, server::uses_store};
    int port = 0;

    RunningServer() {
        server::install_routes(http, context);
        auto bound = http.bind("127.0.0.1", 0);
        if (!bound) std::abort();
        port = *bound;
        // The socket listens already: connections wait in its queue until the loop runs.
        std::thread([this] { http.run(); }).detach();
    }
};

RunningServer& running() {
    static RunningServer instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const std::string answer = remdex::fuzzing::exchange(running().port, request);
    // Whatever came in, the server answers with a status line or closes; it never goes away,
    // and nothing a client sends is an internal error (the store here does not fail).
    if (!answer.empty() && !answer.starts_with("HTTP/1.1 ")) std::abort();
    if (answer.starts_with("HTTP/1.1 500")) std::abort();
    return 0;
}
