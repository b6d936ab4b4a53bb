// The shared HTTP client against a small scripted HTTP server on loopback: what goes on
// the wire, how answers and failures are reported, redirects, streaming and time limits.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/lib/app_state.h"
#include "core/net/http_client.h"
#include "support/loopback_server.h"

using namespace remdex;
using namespace remdex::testing;
using namespace std::chrono_literals;

namespace {

// Only the URL is filled in, so every other field keeps its HttpRequest default. Tests overwrite
// the fields they exercise before sending.
HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

}  // namespace

TEST(HttpClient, PutCarriesUserAgentHeadersAndBody) {
    LoopbackServer server([](const Received&, Connection& c) { c.write(response(201, "stocké")); });
    HttpRequest request;
    request.method = "PUT";
    request.url = server.url("/api/apps/remdex/calendar/abc");
    request.headers = {{"Content-Type", "text/calendar; charset=utf-8"}, {"X-Calendar-Key", "k3y"}};
    // The accented letter is two bytes in UTF-8, so a body cut or re-encoded by characters instead
    // of bytes would fail the comparison at the end.
    request.body = "BEGIN:VCALENDAR\r\n" + std::string(5000, 'x') + "é\r\n";  // beyond curl's 100-continue size

    auto answer = shared_http_client().send(request);
    // ASSERT rather than EXPECT, because the lines below dereference the answer and that is only
    // valid when it holds a value. The same guard precedes the other dereferences and the indexing
    // into seen.
    ASSERT_TRUE(answer) << answer.error().detail;
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, "stocké");

    auto seen = server.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].target, "/api/apps/remdex/calendar/abc");
    // Received headers are looked up in lower case, whatever case the request used: Content-Type
    // was set above and content-type is read back.
    EXPECT_EQ(seen[0].headers["user-agent"], "Remdex/1.3.0");
    EXPECT_EQ(seen[0].headers["content-type"], "text/calendar; charset=utf-8");
    EXPECT_EQ(seen[0].headers["x-calendar-key"], "k3y");
    // With an Expect header the client would hold back the body until an interim answer, which
    // this script never writes.
    EXPECT_FALSE(seen[0].headers.contains("expect"));
    EXPECT_EQ(seen[0].body, request.body);
}

TEST(HttpClient, StatusesFrom400AreFailuresWithTheirCode) {
    struct Case {
        int status;
        bool ok;
        std::string message;
    };
    // The boundary lies between 399 and 400: redirect-class codes without a Location still count
    // as answers, and the failure text carries the number.
    for (const Case& c : std::vector<Case>{{200, true, ""},
                                           {204, true, ""},
                                           {304, true, ""},
                                           {399, true, ""},
                                           {400, false, "Le serveur a répondu 400"},
                                           {404, false, "Le serveur a répondu 404"},
                                           {503, false, "Le serveur a répondu 503"}}) {
        LoopbackServer server([&](const Received&, Connection& conn) {
            // HTTP gives 204 and 304 no body, so these two are written by hand as a bare header
            // block, while the others send "corps".
            conn.write(c.status == 204 || c.status == 304 ? "HTTP/1.1 " + std::to_string(c.status) + " X\r\n\r\n"
                                                          : response(c.status, "corps"));
        });
        HttpRequest request = get(server.url("/x"));
        request.method = "DELETE";
        auto answer = shared_http_client().send(request);
        // Once this holds, c.ok tells which side of the result exists: the value may be read in
        // the first branch and the error in the second.
        ASSERT_EQ(answer.has_value(), c.ok) << c.status;
        if (c.ok) {
            EXPECT_EQ(answer->status, c.status);
        } else {
            EXPECT_EQ(answer.error().kind, HttpFailure::Kind::status);
            EXPECT_EQ(answer.error().status, c.status);
            EXPECT_EQ(answer.error().message(), c.message);
        }
    }
}

TEST(HttpClient, TransportFailuresReadAsNoConnection) {
    // The script returns without writing anything, so the client never gets a status line. The
    // next server does answer, but with text that is not HTTP.
    LoopbackServer hangs_up([](const Received&, Connection&) {});
    LoopbackServer babbles([](const Received&, Connection& c) { c.write("bonjour\r\n\r\n"); });
    // Four ways to fail: a port nobody listens on, an empty answer, a malformed one, and a name
    // under .invalid, which is reserved and never resolves. The last literal is wrapped in
    // std::string because a braced list in a range-for needs one element type.
    for (const std::string& url : {"http://127.0.0.1:" + std::to_string(closed_port()) + "/",
                                   hangs_up.url("/"), babbles.url("/"), std::string("https://remdex.invalid/")}) {
        auto answer = shared_http_client().send(get(url));
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(answer.error().kind, HttpFailure::Kind::transport) << url << ": " << answer.error().detail;
        // The user reads the same sentence for all four; the cause stays in detail, printed here
        // only when a check fails.
        EXPECT_EQ(answer.error().message(), "Pas de connexion à Internet");
    }
}

TEST(HttpClient, PlainHttpOnlyToThisComputer) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://remdex.be/api", true},
        {"HTTPS://Remdex.be/", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://localhost/x", true},
        {"http://LOCALHOST:1/", true},
        {"http://[::1]:9/x", true},
        {"http://remdex.be/api", false},
        {"http://127.0.0.1.remdex.be/", false},
        {"http://localhost.remdex.be/", false},
        {"http://127.0.0.1@remdex.be/", false},  // user name, not host
        {"http://10.0.0.1/", false},
        {"ftp://localhost/", false},
        {"file:///etc/passwd", false},
        {"webcal://remdex.be/x.ics", false},
        {"pas une adresse", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(url_allowed(url), allowed) << url;

    // send applies the same rule itself, so callers need not ask url_allowed first. The kind
    // differs from a transport failure although the message is the same.
    auto refused = shared_http_client().send(get("http://remdex.be/api"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpFailure::Kind::refused);
    EXPECT_EQ(refused.error().message(), "Pas de connexion à Internet");
}

TEST(HttpClient, ServerBaseUrlFromTheEnvironment) {
    Config config;
    // This is the fallback. The variable is cleared before the first check so that a value
    // inherited from the shell cannot decide the result.
    config.server_url = "https://remdex.be";
    ::unsetenv("REMDEX_SERVER_URL");
    EXPECT_EQ(server_base_url(config), "https://remdex.be");
    ::setenv("REMDEX_SERVER_URL", "", 1);
    // An empty variable counts as unset and does not produce an empty base address.
    EXPECT_EQ(server_base_url(config), "https://remdex.be");
    ::setenv("REMDEX_SERVER_URL", "http://127.0.0.1:4567/", 1);
    // The variable wins over the config and loses its trailing slash, so a path starting with "/"
    // can be appended without doubling it. EXPECT lets the test run on to the final unsetenv even
    // after a failure, which matters because the environment is shared by the whole process.
    EXPECT_EQ(server_base_url(config), "http://127.0.0.1:4567");
    ::unsetenv("REMDEX_SERVER_URL");
}

// /hop/N answers a redirect to /hop/N-1; /hop/0 is the destination.
Script redirect_chain(int status) {
    // status is captured by value because the script is called after redirect_chain has returned.
    return [status](const Received& r, Connection& c) {
        // For "/hop/5" the last slash is at index 4, so the substring is "5" and the Location
        // becomes /hop/4. A target not ending in a number makes stoi throw.
        int n = std::stoi(r.target.substr(r.target.rfind('/') + 1));
        if (n == 0)
            c.write(response(200, "arrivé"));
        else
            c.write(response(status, "", "Location: /hop/" + std::to_string(n - 1) + "\r\n"));
    };
}

TEST(HttpClient, FollowsFiveRedirectsAndNotSix) {
    // Starting at /hop/5 takes five redirects and six requests to reach /hop/0; /hop/6 needs one
    // redirect more than the limit.
    LoopbackServer server(redirect_chain(302));
    auto five = shared_http_client().send(get(server.url("/hop/5")));
    ASSERT_TRUE(five) << five.error().detail;
    EXPECT_EQ(five->body, "arrivé");
    // The effective URL is that of the last request, made absolute although each Location held
    // only a path.
    EXPECT_EQ(five->effective_url, server.url("/hop/0"));

    auto six = shared_http_client().send(get(server.url("/hop/6")));
    ASSERT_FALSE(six);
    // Running over the limit is reported as a transport failure, not as a status failure carrying
    // 302.
    EXPECT_EQ(six.error().kind, HttpFailure::Kind::transport);
    EXPECT_EQ(six.error().message(), "Pas de connexion à Internet");
}

TEST(HttpClient, RedirectMethodsAndBodies) {
    struct Case {
        int status;
        std::string method_after;
        bool body_after;
    };
    // 307 and 308 repeat the request unchanged, whereas 303 asks for the result to be fetched with
    // GET, so the body must be dropped along with the method.
    for (const Case& c : std::vector<Case>{{307, "PUT", true}, {308, "PUT", true}, {303, "GET", false}}) {
        LoopbackServer server(redirect_chain(c.status));
        // One hop gives exactly two requests: seen[0] is the original and seen[1] the one sent
        // after the redirect.
        HttpRequest request = get(server.url("/hop/1"));
        request.method = "PUT";
        request.body = "contenu";
        request.headers = {{"X-Calendar-Key", "k"}};
        auto answer = shared_http_client().send(request);
        ASSERT_TRUE(answer) << c.status << " " << answer.error().detail;
        auto seen = server.received();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].method, c.method_after) << c.status;
        EXPECT_EQ(seen[1].body, c.body_after ? "contenu" : "") << c.status;
        EXPECT_EQ(seen[1].headers["x-calendar-key"], "k") << "same origin keeps the caller's headers";
    }
}

TEST(HttpClient, RedirectsElsewhereLoseTheCallersHeadersOrAreRefused) {
    // Declared before origin, whose script refers to it: locals are destroyed in reverse order, so
    // destination outlives that script.
    LoopbackServer destination([](const Received&, Connection& c) { c.write(response(200, "ok")); });
    LoopbackServer origin([&](const Received& r, Connection& c) {
        // /away leads to another server under the name localhost, which plain http may reach. Any
        // other target leads to plain http on an outside host.
        std::string to = r.target == "/away" ? destination.url("/here", "localhost") : "http://remdex.be/plain";
        c.write(response(302, "", "Location: " + to + "\r\n"));
    });
    HttpRequest request = get(origin.url("/away"));
    request.headers = {{"X-Calendar-Key", "secret"}};
    auto answer = shared_http_client().send(request);
    ASSERT_TRUE(answer) << answer.error().detail;
    auto seen = destination.received();
    ASSERT_EQ(seen.size(), 1u);
    // A header set by the caller may hold a key meant for the first origin only. The user agent
    // belongs to the client and still goes along.
    EXPECT_FALSE(seen[0].headers.contains("x-calendar-key"));
    EXPECT_EQ(seen[0].headers["user-agent"], "Remdex/1.3.0");

    // The address rule covers redirect targets too: the first URL is allowed, but its Location is
    // not, and the kind says refused rather than transport.
    auto downgraded = shared_http_client().send(get(origin.url("/downgrade")));
    ASSERT_FALSE(downgraded);
    EXPECT_EQ(downgraded.error().kind, HttpFailure::Kind::refused);
}

TEST(HttpClient, StreamsSuccessfulBodiesWithProgress) {
    // Counting numbers make each stretch of the text different, so a lost, repeated or swapped
    // chunk shows up in the comparison. The loop stops at the first size of at least 300000, which
    // is 300002 bytes.
    const std::string payload = [] {
        std::string s;
        for (int i = 0; s.size() < 300000; ++i) s += std::to_string(i) + ",";
        return s;
    }();
    LoopbackServer server([&](const Received& r, Connection& c) {
        if (r.target == "/sized") {
            c.write(response(200, payload));
        } else if (r.target == "/chunked") {
            c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
            // The 300002 bytes go out as four pieces of 70000 and one of 20002, since substr
            // shortens the last one.
            for (std::size_t at = 0; at < payload.size(); at += 70000) {
                auto piece = payload.substr(at, 70000);
                char size[32];
                // Chunk sizes are written in hexadecimal: 70000 becomes 11170 and 20002 becomes
                // 4e22.
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                c.write(size + piece + "\r\n");
            }
            // A chunk of size zero marks the end of the body, which has no announced length.
            c.write("0\r\n\r\n");
        } else {
            c.write(response(404, "<html>introuvable</html>"));
        }
    });
    for (const std::string path : {"/sized", "/chunked"}) {
        std::string streamed;
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
        HttpRequest request = get(server.url(path));
        request.on_data = [&](std::string_view chunk) {
            streamed.append(chunk);
            // Returning true asks for more data; false stops the transfer, as the last part of
            // this test shows.
            return true;
        };
        request.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
            progress.emplace_back(received, total);
        };
        auto answer = shared_http_client().send(request);
        ASSERT_TRUE(answer) << answer.error().detail;
        // With a receiver set, the body goes to it alone and is not also collected in the answer.
        EXPECT_TRUE(answer->body.empty());
        EXPECT_EQ(streamed, payload) << path;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().first, payload.size());
        // Counts are cumulative and must rise strictly, so a report that repeats the previous
        // count fails here.
        for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
        if (path == "/sized") {
            EXPECT_EQ(progress.back().second, payload.size());
            EXPECT_EQ(answer->content_length, payload.size());
        } else {
            // A chunked answer announces no length, so the total stays empty even in the last
            // report.
            EXPECT_EQ(progress.back().second, std::nullopt);
        }
    }

    bool called = false;
    HttpRequest missing = get(server.url("/missing"));
    // The assignment both records the call and returns true.
    missing.on_data = [&](std::string_view) { return called = true; };
    auto answer = shared_http_client().send(missing);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "Le serveur a répondu 404");
    EXPECT_FALSE(called) << "an error page must not reach the receiver";

    HttpRequest stopped = get(server.url("/sized"));
    std::size_t chunks = 0;
    // The first call returns true and the second false. The payload is large enough to arrive in
    // several chunks, so a count of exactly 2 shows that nothing is delivered after the refusal.
    stopped.on_data = [&](std::string_view) { return ++chunks < 2; };
    auto cancelled = shared_http_client().send(stopped);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, HttpFailure::Kind::cancelled);
    EXPECT_EQ(chunks, 2u);
}

// Headers, a little of the body, then silence.
Script stalls_after(std::chrono::milliseconds silence) {
    return [silence](const Received&, Connection& c) {
        // The header promises 1000 bytes but only the 6 of "début" follow, so the client has to
        // keep waiting for the rest.
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\ndébut");
        c.pause(silence);
    };
}

TEST(HttpClient, OverallTimeLimit) {
    LoopbackServer server(stalls_after(10s));
    HttpRequest request = get(server.url("/slow"));
    request.time_limit = 400ms;
    auto started = std::chrono::steady_clock::now();
    auto answer = shared_http_client().send(request);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpFailure::Kind::transport);
    // The lower bound sits a little under the 400 ms limit to tolerate timer rounding. The upper
    // one allows for a slow machine yet stays far below the 10 s silence, so only the limit can
    // have ended the wait.
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 3s);
}

TEST(HttpClient, ReadTimeoutWhenNothingArrives) {
    // Here not one byte of body follows the headers.
    LoopbackServer server([](const Received&, Connection& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n");
        c.pause(10s);
    });
    // The read timeout belongs to the client, not to the request like time_limit, so this test
    // builds its own client instead of changing the shared one.
    HttpClient client(HttpOptions{.user_agent = "Remdex/test", .read_timeout = std::chrono::seconds(1)});
    auto started = std::chrono::steady_clock::now();
    auto answer = client.send(get(server.url("/slow")));
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "Pas de connexion à Internet");
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 5s);
}
