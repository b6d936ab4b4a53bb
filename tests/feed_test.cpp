// The online calendar feed against the real remdex-server on loopback: enabling, the skip
// rule, failures stored in `cal_error`, disabling, and TLS verification of the client.
//
// The server binary: REMDEX_SERVER_BIN, else ../server/remdex-server beside this test's folder.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include <libical/ical.h>

#include "core/calendar/feed.h"
#include "core/calendar/shared_feeds.h"
#include "core/db/settings.h"
#include "core/lib/commands.h"
#include "core/net/http_client.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::ServerProcess;
using remdex::testing::ServerUrl;
using remdex::testing::TempFolder;
using remdex::testing::TestApp;
using namespace std::chrono_literals;

namespace {

// The uid is random, so several rows can coexist. A failed ASSERT in a helper leaves the helper,
// not the test that called it.
void insert_deadline(Database& db, const std::string& title) {
    auto q = db.prepare(
        "INSERT INTO deadlines (kind, title, category, due_date, reminders, status, uid, created_at, updated_at)"
        " VALUES ('autre', ?1, 'divers', '2026-05-01', '[7, 1]', 'active', lower(hex(randomblob(16))),"
        " '2026-01-01T08:00:00', '2026-01-01T08:00:00')");
    q->bind(1, title);
    ASSERT_TRUE(q->run());
}

// Writes only the title, which appears as SUMMARY in the calendar, so the change has to be noticed
// through the content: this statement leaves `updated_at` alone.
void rename_all(Database& db, const std::string& title) {
    auto q = db.prepare("UPDATE deadlines SET title = ?1");
    q->bind(1, title);
    ASSERT_TRUE(q->run());
}

// Runs the command on the calling thread with no arguments, so even commands meant for a worker
// have finished when it returns.
CommandResult run(TestApp& app, const char* name) {
    return run_command(*app.state, *find_command(name), nlohmann::json::object());
}

std::optional<std::string> setting(TestApp& app, const std::string& key) { return get_setting(app.db(), key); }

// What a subscribed calendar application would receive.
std::expected<HttpResponse, HttpFailure> subscribe(const std::string& base, const std::string& token) {
    // Goes straight to the server by address, without the app's state. An error status comes back
    // as a failure that carries the status, which is how the tests recognise a removed feed by its
    // 404.
    HttpRequest request;
    request.url = base + "/api/apps/remdex/calendar/" + token + ".ics";
    return shared_http_client().send(request);
}

const std::regex hex32("[0-9a-f]{32}"), hex64("[0-9a-f]{64}");

// The zeroed address asks for port 0, so the system picks a free one and `getsockname` reads it
// back into `port`. On failure the result is -1 and `port` is left as it was.
int listen_on_loopback(int& port) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
        ::close(listener);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// A message's head and its body of Content-Length octets, read from a socket; empty when cut short.
std::string read_message(int socket) {
    std::string data;
    char buffer[8192];
    // `npos` stands for "not known yet" in both variables: the loop goes on until the head has
    // given a total and that many octets have arrived.
    std::size_t head_end = std::string::npos, total = std::string::npos;
    while (total == std::string::npos || data.size() < total) {
        ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        // A connection that ends before the head is complete gives an empty string; after that
        // point, whatever has arrived is returned.
        if (got <= 0) return total == std::string::npos ? std::string() : data;
        data.append(buffer, static_cast<std::size_t>(got));
        // The search covers everything received so far, because the blank line may be split
        // between two reads.
        if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
            std::smatch length;
            // Kept in a named string because the match results point into it and are read after
            // the search.
            std::string head = data.substr(0, head_end);
            std::size_t body = std::regex_search(head, length, std::regex("\r\n[Cc]ontent-[Ll]ength: *([0-9]+)"))
                                   ? std::stoul(length[1])
                                   : 0;
            // For a head of 100 octets and a Content-Length of 20, the total is 124: the 4 are the
            // blank line's `\r\n\r\n`. Without the header the body counts as empty.
            total = head_end + 4 + body;
        }
    }
    return data;
}

// `send` may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has hung
// up into an error return; otherwise SIGPIPE would end the whole test program.
void send_all(int socket, const std::string& data) {
    for (std::size_t sent = 0; sent < data.size();) {
        ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// A loopback proxy in front of the server, one request per connection, that can hold PUT
// requests back until released: an upload "on its way" for as long as a test wants.
class HoldingProxy {
public:
    // The listener is opened before the thread starts, since that thread accepts on it at once.
    // The port is therefore known as soon as the constructor returns.
    explicit HoldingProxy(int upstream_port) : upstream_port_(upstream_port) {
        listener_ = listen_on_loopback(port_);
        acceptor_ = std::jthread([this](std::stop_token stop) { accept_loop(stop); });
    }
    // The order matters. Releasing first lets held requests finish, or joining their threads would
    // wait for good. Shutting down the listener wakes the blocked `accept`. The acceptor is joined
    // before the workers, because it is the thread that adds to `workers_`.
    ~HoldingProxy() {
        release();
        acceptor_.request_stop();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        for (auto& worker : workers_) worker.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Affects PUT requests that reach the check from now on; other methods pass straight through.
    void hold_puts() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    // True once a PUT is waiting at the proxy.
    bool wait_for_held_put(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so a PUT that arrived before this call counts
        // too. The result is false when the limit passes first.
        return changed_.wait_for(lock, limit, [&] { return held_ > 0; });
    }
    void release() {
        {
            // The flag changes under the mutex, so a request cannot test it, miss the notification
            // and then sleep. Notifying after the block lets the woken threads take the mutex
            // straight away.
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // Methods in the order they reached the server.
    std::vector<std::string> forwarded() {
        std::lock_guard lock(mutex_);
        return forwarded_;
    }

private:
    void accept_loop(std::stop_token stop) {
        while (!stop.stop_requested()) {
            int client = ::accept(listener_, nullptr, nullptr);
            // Reached when the destructor shuts the listener down; this ends the thread.
            if (client < 0) return;
            // Taken after `accept` returns: holding the mutex while waiting for a connection would
            // block the other methods.
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, client] { serve(client); });
        }
    }
    // Carries one request from client to server and its answer back, on a thread of its own. An
    // empty request, from a client that hung up early, is not forwarded; both sockets are then
    // just closed.
    void serve(int client) {
        std::string request = read_message(client);
        std::string method = request.substr(0, request.find(' '));
        if (method == "PUT") {
            std::unique_lock lock(mutex_);
            if (holding_) {
                // Counting and notifying come before the wait, so `wait_for_held_put` sees the
                // request while it is held. The wait gives up the mutex, so other connections go
                // on meanwhile.
                ++held_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return !holding_; });
                --held_;
            }
        }
        int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(upstream_port_));
        if (!request.empty() &&
            ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            {
                std::lock_guard lock(mutex_);
                // Recorded once the connection to the server stands and before the request is
                // sent. A held PUT therefore appears here only after its release.
                forwarded_.push_back(method);
            }
            send_all(upstream, request);
            std::string answer = read_message(upstream);
            if (auto line_end = answer.find("\r\n"); line_end != std::string::npos)
                answer.insert(line_end + 2, "Connection: close\r\n");
            // The answer now has `Connection: close` just after its status line. The proxy serves
            // one request per connection, so the client must not reuse this one.
            send_all(client, answer);
        }
        ::close(upstream);
        ::close(client);
    }

    int upstream_port_;
    int port_ = 0;
    int listener_ = -1;
    // Guards the hold flag, the count, the list of methods and the list of workers, which several
    // threads use.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    // PUT requests waiting right now, not the total ever held: the number falls again as they are
    // released.
    int held_ = 0;
    std::vector<std::string> forwarded_;
    std::vector<std::thread> workers_;
    std::jthread acceptor_;
};

int port_of(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

}  // namespace

TEST(Feed, EnableTwiceKeepsTheAddressAndUploadsEachTime) {
    TempFolder data;
    ServerProcess server(data.path());
    ASSERT_FALSE(server.url().empty());
    ServerUrl env(server.url());
    TestApp app("2026-03-10T09:00:00");
    insert_deadline(app.db(), "Contrôle technique");

    auto first = run(app, "calendar_enable");
    ASSERT_TRUE(first) << first.error();
    auto token = setting(app, "cal_token"), key = setting(app, "cal_key");
    // Both must be present before the next lines read through them.
    ASSERT_TRUE(token && key);
    EXPECT_TRUE(std::regex_match(*token, hex32)) << *token;
    EXPECT_TRUE(std::regex_match(*key, hex64)) << *key;
    const std::string url = server.url() + "/api/apps/remdex/calendar/" + *token + ".ics";
    // Comparing dumps fixes the order of the keys too. The test server speaks plain http, so
    // `webcal` equals `url` here.
    EXPECT_EQ(first->dump(), ordered_json({{"enabled", true},
                                           {"url", url},
                                           {"webcal", url},  // only "https://" becomes "webcal://"
                                           {"lastUpload", "2026-03-10T09:00:00"},
                                           {"error", nullptr}})
                                 .dump());

    auto published = subscribe(server.url(), *token);
    ASSERT_TRUE(published) << published.error().detail;
    EXPECT_NE(published->body.find("SUMMARY:Contrôle technique\r\n"), std::string::npos);
    // The hash is computed from what the server hands out and compared with the stored one, which
    // ties the record to the calendar that was really published.
    EXPECT_EQ(feed_content_hash(published->body), setting(app, "cal_hash"));

    app.clock.set(remdex::testing::at("2026-03-10T09:01:00"));
    auto second = run(app, "calendar_enable");
    ASSERT_TRUE(second) << second.error();
    // Token and key must survive a second enabling, otherwise existing subscriptions would point
    // to a dead address.
    EXPECT_EQ(setting(app, "cal_token"), token);
    EXPECT_EQ(setting(app, "cal_key"), key);
    EXPECT_EQ((*second)["lastUpload"], "2026-03-10T09:01:00") << "a forced upload even though nothing changed";
    EXPECT_EQ((*second)["url"], url);
}

// `upload_feed` has three outcomes: true for sent, false for nothing to send, or an error. An
// error equals neither true nor false, so these comparisons also fail when the request does.
TEST(Feed, SkipsUnchangedContentForSevenDays) {
    TempFolder data;
    ServerProcess server(data.path());
    ServerUrl env(server.url());
    TestApp app("2026-03-10T09:00:00");
    insert_deadline(app.db(), "Assurance");
    ASSERT_TRUE(run(app, "calendar_enable"));
    auto token = *setting(app, "cal_token");

    app.clock.set(remdex::testing::at("2026-03-10T09:01:00"));
    EXPECT_EQ(upload_feed(*app.state, false), false);
    // A skipped upload leaves the stamp alone, so the seven days run from the last real one.
    EXPECT_EQ(setting(app, "cal_last_upload"), "2026-03-10T09:00:00");

    rename_all(app.db(), "Assurance auto");
    EXPECT_EQ(upload_feed(*app.state, false), true);
    EXPECT_EQ(setting(app, "cal_last_upload"), "2026-03-10T09:01:00");
    EXPECT_NE(subscribe(server.url(), token)->body.find("SUMMARY:Assurance auto\r\n"), std::string::npos);

    // The last upload was on the 10th at 09:01:00. Exactly seven days later the content still
    // counts as fresh; one second more and it is sent again although nothing changed.
    app.clock.set(remdex::testing::at("2026-03-17T09:01:00"));  // exactly 7 days
    EXPECT_EQ(upload_feed(*app.state, false), false);
    app.clock.set(remdex::testing::at("2026-03-17T09:01:01"));  // 7 days and 1 second
    EXPECT_EQ(upload_feed(*app.state, false), true);
    EXPECT_EQ(setting(app, "cal_last_upload"), "2026-03-17T09:01:01");

    // A time stamp the program cannot read does not block the publication.
    ASSERT_TRUE(put_setting(app.db(), "cal_last_upload", "2026-03-17"));
    EXPECT_EQ(upload_feed(*app.state, false), true);
    // The upload just before rewrote the stamp in readable form, so the normal skip rule applies
    // again.
    EXPECT_EQ(upload_feed(*app.state, false), false);
}

TEST(Feed, FailuresAreStoredAndClearedByTheNextSuccess) {
    TempFolder data;
    // Held by pointer so that the server can be stopped and replaced in the middle of the test.
    // The data folder outlives it, so the new process finds what the old one had published.
    auto server = std::make_unique<ServerProcess>(data.path());
    ServerUrl env(server->url());
    TestApp app;
    insert_deadline(app.db(), "Passeport");
    ASSERT_TRUE(run(app, "calendar_enable"));
    const auto hash = setting(app, "cal_hash");

    server->stop();
    rename_all(app.db(), "Passeport de Léa");
    auto offline = upload_feed(*app.state, false);
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error(), "Pas de connexion à Internet");
    EXPECT_EQ(setting(app, "cal_error"), "Pas de connexion à Internet");
    // The hash must stay that of the last published calendar. If the failed attempt had stored the
    // new one, the next unforced upload would find nothing changed and skip it.
    EXPECT_EQ(setting(app, "cal_hash"), hash) << "nothing was published";
    EXPECT_EQ((*run(app, "calendar_status"))["error"], "Pas de connexion à Internet");

    server = std::make_unique<ServerProcess>(data.path());  // same data, new port
    env.set(server->url());
    EXPECT_EQ(upload_feed(*app.state, false), true);
    EXPECT_EQ(setting(app, "cal_error"), std::nullopt);
    EXPECT_NE(setting(app, "cal_hash"), hash);

    // A wrong write key: the server refuses and says so with its status.
    ASSERT_TRUE(put_setting(app.db(), "cal_key", std::string(64, 'f')));
    // Forced, because the content has not changed since the last success: an unforced call would
    // be skipped before the server could refuse the key.
    auto refused = upload_feed(*app.state, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Le serveur a répondu 403");
    EXPECT_EQ(setting(app, "cal_error"), "Le serveur a répondu 403");

    // Enabling with a failing upload answers the error and keeps the token and key.
    auto enabled = run(app, "calendar_enable");
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error(), "Le serveur a répondu 403");
    EXPECT_TRUE(setting(app, "cal_token"));
}

TEST(Feed, DisableOfflineKeepsEverythingThenRemovesTheFeed) {
    TempFolder data;
    auto server = std::make_unique<ServerProcess>(data.path());
    ServerUrl env(server->url());
    TestApp app;
    insert_deadline(app.db(), "Chaudière");
    auto enabled = run(app, "calendar_enable");
    ASSERT_TRUE(enabled) << enabled.error();
    const auto token = *setting(app, "cal_token");

    server->stop();
    // With the server out of reach the feed cannot be removed, so the command fails and keeps the
    // token and key, which a later attempt needs.
    auto offline = run(app, "calendar_disable");
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error(), "Pas de connexion à Internet : réessayez pour effacer l'agenda en ligne");
    auto status = run(app, "calendar_status");
    EXPECT_EQ((*status)["enabled"], true);
    EXPECT_EQ((*status)["url"], (*enabled)["url"]);
    for (const char* key : {"cal_token", "cal_key", "cal_hash", "cal_last_upload"})
        EXPECT_TRUE(setting(app, key)) << key;

    server = std::make_unique<ServerProcess>(data.path());
    env.set(server->url());
    ASSERT_TRUE(subscribe(server->url(), token)) << "still published";
    // Planted so that the checks below show that disabling clears an old error as well.
    ASSERT_TRUE(put_setting(app.db(), "cal_error", "ancienne erreur"));
    auto disabled = run(app, "calendar_disable");
    ASSERT_TRUE(disabled) << disabled.error();
    EXPECT_EQ(disabled->dump(), R"({"enabled":false,"url":null,"webcal":null,"lastUpload":null,"error":null})");
    for (const char* key : {"cal_token", "cal_key", "cal_hash", "cal_last_upload", "cal_error"})
        EXPECT_FALSE(setting(app, key)) << key;
    auto gone = subscribe(server->url(), token);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().status, 404);

    // Enabling again draws a new address.
    ASSERT_TRUE(run(app, "calendar_enable"));
    // The old address stays dead: a subscriber who had it gains nothing from the new feed.
    EXPECT_NE(setting(app, "cal_token"), token);
}

// Contrasts with the offline case: once the server has answered, even with 404, the local settings
// are cleared. Otherwise a feed unknown to the server could not be switched off.
TEST(Feed, DisableAnsweredWithAnErrorStatusStillSucceeds) {
    TempFolder data;
    ServerProcess server(data.path());
    ServerUrl env(server.url());
    TestApp app;
    // Never published: the server does not know this feed and answers 404.
    ASSERT_TRUE(put_setting(app.db(), "cal_token", std::string(32, 'a')));
    ASSERT_TRUE(put_setting(app.db(), "cal_key", std::string(64, 'b')));
    auto disabled = run(app, "calendar_disable");
    ASSERT_TRUE(disabled) << disabled.error();
    EXPECT_EQ((*disabled)["enabled"], false);
    EXPECT_FALSE(setting(app, "cal_token"));
}

TEST(Feed, TokenWithoutKeyNeverTalksToTheServer) {
    ServerUrl env("http://127.0.0.1:1");  // nobody there: any request would fail
    TestApp app;
    insert_deadline(app.db(), "Impôts");
    ASSERT_TRUE(put_setting(app.db(), "cal_token", std::string(32, 'c')));
    // Without the key both calls report nothing to send, even the forced one. An attempted request
    // would have failed at this address and stored `cal_error`, which the next check rules out.
    EXPECT_EQ(upload_feed(*app.state, false), false);
    EXPECT_EQ(upload_feed(*app.state, true), false);
    EXPECT_FALSE(setting(app, "cal_error"));
    auto status = run(app, "calendar_status");
    EXPECT_EQ((*status)["enabled"], true);
    EXPECT_EQ((*status)["url"], "http://127.0.0.1:1/api/apps/remdex/calendar/" + std::string(32, 'c') + ".ics");

    // Succeeds although no server can be reached, so no request is needed to drop a token that has
    // no key.
    auto disabled = run(app, "calendar_disable");
    ASSERT_TRUE(disabled) << disabled.error();
    EXPECT_EQ((*disabled)["enabled"], false);
}

TEST(Feed, StatusAddressesAndOpenHere) {
    ::unsetenv("REMDEX_SERVER_URL");
    TestApp app;
    // Without a token there is no address to open, so the command fails before the platform is
    // asked to open anything.
    auto open_here = run(app, "calendar_open_here");
    ASSERT_FALSE(open_here);
    EXPECT_EQ(open_here.error(), "Abonnement inactif");
    EXPECT_TRUE(app.platform.opened().empty());

    const std::string token(32, 'd');
    ASSERT_TRUE(put_setting(app.db(), "cal_token", token));
    ASSERT_TRUE(put_setting(app.db(), "cal_last_upload", "2026-03-09T10:00:00"));
    auto status = run(app, "calendar_status");
    ASSERT_TRUE(status);
    // With the variable unset the built-in https address is used, so here `webcal` does differ
    // from `url`: the scheme is replaced and the rest stays the same.
    EXPECT_EQ(status->dump(), ordered_json({{"enabled", true},
                                            {"url", "https://remdex.be/api/apps/remdex/calendar/" + token + ".ics"},
                                            {"webcal", "webcal://remdex.be/api/apps/remdex/calendar/" + token + ".ics"},
                                            {"lastUpload", "2026-03-09T10:00:00"},
                                            {"error", nullptr}})
                                  .dump());

    ASSERT_TRUE(run(app, "calendar_open_here"));
    EXPECT_EQ(app.platform.opened(),
              std::vector<std::string>{"webcal://remdex.be/api/apps/remdex/calendar/" + token + ".ics"});
    app.platform.script_default_handler_failure("Aucune application de calendrier");
    EXPECT_EQ(run(app, "calendar_open_here").error(), "Aucune application de calendrier");

    // A token written by hand stays one path segment of the address.
    ASSERT_TRUE(put_setting(app.db(), "cal_token", "../../licence/reviews?x"));
    // Slashes become `%2F` and the question mark `%3F`, while the dots stay. The `.ics` therefore
    // still ends the path instead of landing in a query.
    EXPECT_EQ((*run(app, "calendar_status"))["url"],
              "https://remdex.be/api/apps/remdex/calendar/..%2F..%2Flicence%2Freviews%3Fx.ics");
}

namespace {

// One feed as a stop-while-uploading case sees it: switched on, uploaded, stopped, and what it leaves.
struct FeedUnderTest {
    // Function members let one test body drive both kinds of feed, whose own functions differ in
    // arguments and result types.
    const char* name;
    std::function<std::string(TestApp&)> start;  // answers the token
    std::function<std::expected<bool, std::string>(TestApp&, bool force)> upload;
    std::function<std::expected<void, std::string>(TestApp&)> stop;
    // Zero means that nothing is left of the feed in the database.
    std::function<std::int64_t(TestApp&)> left;  // stored traces of the feed
};

// Gives -1 when the query fails, so a broken statement cannot pass for a count of zero.
std::int64_t count_of(TestApp& app, const std::string& sql) {
    auto q = app.db().prepare(sql);
    if (!q || !q->step().value_or(false)) return -1;
    return q->column_int64(0);
}

// The order and layout matter: some tests cut this text at the first `,{` and add `]`, which
// leaves a valid list holding only the first theme.
const std::string custody_themes = R"([{"id":"garde-a1b2","name":"Garde des enfants","color":"#7fc8a9","icon":"Users"},)"
                                   R"({"id":"ecole-c3d4","name":"École","color":"#8aa9e6","icon":"School"},)"
                                   R"({"id":"impots-e5f6","name":"Impôts","color":"#ef8f8f","icon":"Briefcase"}])";

std::vector<FeedUnderTest> every_feed() {
    // Counts settings whose key starts with `cal_`. The underscore is escaped because in LIKE it
    // would otherwise match any character.
    auto main_feed = FeedUnderTest{
        "main",
        [](TestApp& app) {
            EXPECT_TRUE(run(app, "calendar_enable"));
            return setting(app, "cal_token").value_or("");
        },
        [](TestApp& app, bool force) { return upload_feed(*app.state, force); },
        [](TestApp& app) -> std::expected<void, std::string> {
            auto done = run(app, "calendar_disable");
            if (!done) return std::unexpected(done.error());
            return {};
        },
        [](TestApp& app) { return count_of(app, R"(SELECT count(*) FROM settings WHERE key LIKE 'cal\_%' ESCAPE '\')"); },
    };
    auto shared_feed = FeedUnderTest{
        "shared",
        [](TestApp& app) {
            // The themes are stored before the feed is created, because ids that the agenda does
            // not know are dropped, and a feed needs at least one.
            EXPECT_TRUE(put_setting(app.db(), "themes", custody_themes));
            auto created = create_shared_feed(*app.state, "Pour Thomas", nlohmann::json::array({"garde-a1b2"}));
            EXPECT_TRUE(created && (*created)["error"].is_null());
            auto q = app.db().prepare("SELECT token FROM shared_feeds");
            return q && q->step().value_or(false) ? q->column_text(0) : std::string();
        },
        [](TestApp& app, bool force) { return upload_shared_feed(*app.state, 1, force); },  // the first feed
        [](TestApp& app) { return delete_shared_feed(*app.state, 1); },
        [](TestApp& app) { return count_of(app, "SELECT count(*) FROM shared_feeds"); },
    };
    return {main_feed, shared_feed};
}

// Puts the deadlines into the theme of the shared feed, so that renaming them changes its content
// as well as the main feed's.
void set_theme_of_all(Database& db, const std::string& theme) {
    auto q = db.prepare("UPDATE deadlines SET theme = ?1");
    q->bind(1, theme);
    ASSERT_TRUE(q->run());
}

}  // namespace

// Stopping a feed answers only once an upload already on its way has landed, then removes it:
// the old address is gone for good and nothing of the feed is left behind.
TEST(Feed, StopWinsOverAnUploadOnItsWay) {
    for (const auto& feed : every_feed()) {
        SCOPED_TRACE(feed.name);
        TempFolder data;
        ServerProcess server(data.path());
        ASSERT_FALSE(server.url().empty());
        // The app talks to the server through the proxy, while the later check with `subscribe`
        // asks the server directly and so adds nothing to the forwarded list.
        HoldingProxy proxy(port_of(server.url()));
        ServerUrl env(proxy.url());
        TestApp app;
        insert_deadline(app.db(), "Garde");
        set_theme_of_all(app.db(), "garde-a1b2");
        const std::string token = feed.start(app);
        ASSERT_FALSE(token.empty());

        // Set after `start`, whose own PUT has to pass freely. The rename then gives the unforced
        // upload something new to send.
        proxy.hold_puts();
        rename_all(app.db(), "Garde de Léo");
        auto upload = std::async(std::launch::async, [&] { return feed.upload(app, false); });
        // The stop must not begin before the upload is really on its way, otherwise it could win
        // simply by being first.
        ASSERT_TRUE(proxy.wait_for_held_put(5s)) << "the upload never left";
        auto stopped = std::async(std::launch::async, [&] { return feed.stop(app); });
        EXPECT_EQ(stopped.wait_for(500ms), std::future_status::timeout) << "the stop did not wait for the upload";
        // An upload started now waits behind the stop and then finds nothing to send.
        auto late = std::async(std::launch::async, [&] { return feed.upload(app, true); });
        // Until now the stop was waiting behind the held PUT. Releasing it lets the upload land,
        // then the stop, and `late` has to end without a request.
        proxy.release();

        auto answer = stopped.get();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(upload.get(), true);
        // `late` was forced, so unchanged content cannot explain the false: the feed was gone when
        // its turn came.
        EXPECT_EQ(late.get(), false);
        // The first PUT comes from `start` and the second is the held one. A third, or one after
        // the DELETE, would mean that `late` had published again.
        EXPECT_EQ(proxy.forwarded(), (std::vector<std::string>{"PUT", "PUT", "DELETE"}));
        auto gone = subscribe(server.url(), token);
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error().status, 404);
        EXPECT_EQ(feed.left(app), 0);
    }
}

// The request waits on a server that accepted the connection but does not answer: meanwhile
// the database is free for everybody else.
TEST(Feed, LockIsFreeWhileTheRequestWaits) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The system completes connections for a listening socket before `accept` is called, so the
    // client can connect while the test is still getting ready.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ServerUrl env("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

    TestApp app;
    insert_deadline(app.db(), "Carte d'identité");
    // Token and key are written directly, because enabling would need a server that answers.
    ASSERT_TRUE(put_setting(app.db(), "cal_token", std::string(32, 'e')));
    ASSERT_TRUE(put_setting(app.db(), "cal_key", std::string(64, 'f')));

    auto upload = std::async(std::launch::async, [&] { return upload_feed(*app.state, true); });
    pollfd ready{listener, POLLIN, 0};
    // Waits at most five seconds for a connection; a bare `accept` would hang the test if the
    // upload did not start.
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "the upload never connected";
    int connection = ::accept(listener, nullptr, nullptr);
    char buffer[1024];
    // Receiving part of the request proves that the upload has finished preparing and is now
    // waiting for the answer, which is the moment to try the lock.
    ASSERT_GT(::recv(connection, buffer, sizeof buffer, 0), 0);  // the request is on its way

    // Tried on another thread so that this one can put a limit on the wait. The lock is given up
    // as soon as `has_value` has been read.
    auto locked = std::async(std::launch::async, [&] { return app.state->lock_db().has_value(); });
    ASSERT_EQ(locked.wait_for(2s), std::future_status::ready) << "the lock is held during the request";
    EXPECT_TRUE(locked.get());

    ::close(connection);  // hung up without an answer
    ::close(listener);
    // Hanging up without an answer counts as being offline, and the failure is stored once the
    // request is over.
    auto result = upload.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Pas de connexion à Internet");
    EXPECT_EQ(setting(app, "cal_error"), "Pas de connexion à Internet");
}

// A throwaway CA and a certificate it signs for the name localhost (not for the address 127.0.0.1).
struct TestCertificates {
    TempFolder folder;
    std::filesystem::path ca, cert, key;
    // Stays false unless the whole chain of commands succeeds, so the test can stop with a clear
    // message, for instance when `openssl` is not installed.
    bool made = false;
    TestCertificates() {
        auto p = [&](const char* name) { return (folder.path() / name).string(); };
        ca = p("ca.pem");
        cert = p("server.pem");
        key = p("server.key");
        std::string ext = p("ext.cnf");
        // The steps are joined with `&&`, so the first failure decides the exit status. First
        // comes the authority, then a key and a request for the server, then the certificate that
        // the authority signs for the DNS name only.
        std::string script =
            "cd '" + folder.path().string() + "' && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
            " -days 2 -subj '/CN=Remdex test CA' && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr"
            " -subj '/CN=localhost' && "
            "printf 'subjectAltName=DNS:localhost\\nbasicConstraints=CA:FALSE\\n"
            "extendedKeyUsage=serverAuth\\n' > ext.cnf && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
            " -extfile ext.cnf";
        // The parentheses make the redirection cover the output of the whole chain. A status of
        // zero means that every step succeeded.
        made = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    }
};

TEST(Feed, TlsTrustsOnlyKnownAuthorities) {
    TestCertificates certificates;
    ASSERT_TRUE(certificates.made) << "openssl failed";
    TempFolder data;
    ServerProcess server(data.path(), {"--tls-cert", certificates.cert.string(), "--tls-key", certificates.key.string()});
    ASSERT_TRUE(server.url().starts_with("https://")) << server.url();
    // The server reports its numeric address, but the certificate is made out to `localhost`, so
    // the host is replaced for the requests that should match it.
    const std::string by_name =
        std::regex_replace(server.url(), std::regex("127\\.0\\.0\\.1"), "localhost") + "/politique-confidentialite";
    HttpRequest request;
    request.url = by_name;

    auto untrusted = shared_http_client().send(request);
    ASSERT_FALSE(untrusted);
    // The handshake fails before any HTTP exchange, so this is a transport failure without a
    // status, and the user reads the same text as when offline.
    EXPECT_EQ(untrusted.error().kind, HttpFailure::Kind::transport) << untrusted.error().detail;
    EXPECT_EQ(untrusted.error().message(), "Pas de connexion à Internet");

    // The same request succeeds once the test authority is added, so the earlier refusal was about
    // trust and not about the server.
    HttpClient trusting(HttpOptions{.user_agent = "Remdex/1.3.0", .extra_ca_file = certificates.ca});
    auto trusted = trusting.send(request);
    ASSERT_TRUE(trusted) << trusted.error().detail;
    EXPECT_EQ(trusted->status, 200);

    // The certificate does not vouch for the address, only for the name.
    request.url = server.url() + "/politique-confidentialite";
    // The client and the server are the same as in the success above and only the host differs, so
    // the refusal comes from the name check.
    auto wrong_name = trusting.send(request);
    ASSERT_FALSE(wrong_name);
    EXPECT_EQ(wrong_name.error().kind, HttpFailure::Kind::transport);
}

namespace {

// Fills the private fields on purpose: the notes, the amount and the hint must not show up in a
// shared feed. The reminder would become an alarm if it were exported, and the two-week repeat
// gives the recurrence rule that `read_back` expects. The caller picks the uid so that `retitle`
// can find the row.
void insert_themed(Database& db, const std::string& uid, const std::string& title, const std::string& theme) {
    auto q = db.prepare(
        "INSERT INTO deadlines (kind, title, category, due_date, due_time, repeat_weeks, reminders, notes, amount, hint,"
        " status, uid, theme, created_at, updated_at)"
        " VALUES ('garde', ?1, 'agenda', '2026-03-13', '17:00', 2, '[1]', 'note privée', 42.5, 'conseil privé',"
        " 'active', ?2, ?3, '2026-01-01T08:00:00', '2026-01-01T08:00:00')");
    q->bind(1, title).bind(2, uid).bind(3, theme);
    ASSERT_TRUE(q->run());
}

void retitle(Database& db, const std::string& uid, const std::string& title) {
    auto q = db.prepare("UPDATE deadlines SET title = ?1 WHERE uid = ?2");
    q->bind(1, title).bind(2, uid);
    ASSERT_TRUE(q->run());
}

// The summaries of the events a calendar application reads from the published feed.
std::vector<std::string> read_back(const std::string& base, const std::string& url, std::string* calendar_name = nullptr) {
    HttpRequest request;
    request.url = url;
    auto answer = shared_http_client().send(request);
    EXPECT_TRUE(answer) << url;
    if (!answer) return {};
    // `rfind` with position 0 tests for a prefix: the result is 0 only when the address starts
    // with `base`.
    EXPECT_EQ(url.rfind(base, 0), 0u);
    icalcomponent* calendar = icalparser_parse_string(answer->body.c_str());
    EXPECT_NE(calendar, nullptr);
    if (!calendar) return {};
    std::vector<std::string> summaries;
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        // Copied into a string here, because libical owns the text and it goes away with the
        // component.
        summaries.push_back(icalcomponent_get_summary(event));
        // Checked for each event: no alarm and no description may be published, and the repeat
        // must be. Feeds read through this helper therefore have to hold repeating items.
        EXPECT_EQ(icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT), nullptr);
        EXPECT_EQ(icalcomponent_get_first_property(event, ICAL_DESCRIPTION_PROPERTY), nullptr);
        EXPECT_NE(icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY), nullptr);
    }
    if (calendar_name)
        if (icalproperty* name = icalcomponent_get_first_property(calendar, ICAL_X_PROPERTY))
            *calendar_name = icalproperty_get_x(name);
    // The caller owns the parsed component. It is freed after the last use of its events and of
    // the calendar name.
    icalcomponent_free(calendar);
    // Sorted so that callers can compare summaries without depending on the order of the events.
    std::sort(summaries.begin(), summaries.end());
    return summaries;
}

CommandResult call(TestApp& app, const char* name, const nlohmann::json& args) {
    return run_command(*app.state, *find_command(name), args);
}

}  // namespace

// A shared calendar through the commands, against the real server, read back by libical:
// its own address, only its themes, nothing private, a theme removed from the agenda.
TEST(SharedFeed, PublishesChosenThemesOnlyUnderItsOwnAddress) {
    TempFolder data;
    ServerProcess server(data.path());
    ASSERT_FALSE(server.url().empty());
    ServerUrl env(server.url());
    TestApp app;
    ASSERT_TRUE(put_setting(app.db(), "themes", custody_themes));
    insert_themed(app.db(), "g1", "Léo chez moi", "garde-a1b2");
    insert_themed(app.db(), "e1", "Réunion de parents", "ecole-c3d4");
    insert_themed(app.db(), "i1", "Impôts", "impots-e5f6");
    // The main feed is switched on as well, so that its address and key can be compared with those
    // of the shared ones.
    ASSERT_TRUE(run(app, "calendar_enable"));

    // The name is trimmed, the unknown id `disparu` is dropped and so is the repeated one, while
    // the given order is kept. The answer below shows the cleaned values.
    auto created = call(app, "shared_feed_create",
                        {{"name", "  Pour Thomas  "}, {"themeIds", {"garde-a1b2", "ecole-c3d4", "disparu", "garde-a1b2"}}});
    ASSERT_TRUE(created) << created.error();
    const std::string url = (*created)["url"];
    EXPECT_TRUE(std::regex_match(url, std::regex(server.url() + "/api/apps/remdex/calendar/[0-9a-f]{32}\\.ics"))) << url;
    EXPECT_NE(url, (*run(app, "calendar_status"))["url"]) << "its own address";
    EXPECT_EQ(created->dump(), ordered_json({{"id", 1},
                                             {"name", "Pour Thomas"},
                                             {"themeIds", {"garde-a1b2", "ecole-c3d4"}},
                                             {"url", url},
                                             {"webcal", url},
                                             {"lastUpload", "2026-03-10T09:00:00"},
                                             {"error", nullptr}})
                                   .dump());
    std::string calendar_name;
    EXPECT_EQ(read_back(server.url(), url, &calendar_name),
              (std::vector<std::string>{"Léo chez moi", "Réunion de parents"}));
    EXPECT_EQ(calendar_name, "Pour Thomas");
    // Searches the raw body, so a private text is found whichever property holds it. The token is
    // the 32 characters after the last slash.
    for (const char* never : {"note privée", "42.5", "conseil privé", "Impôts"})
        EXPECT_EQ(subscribe(server.url(), url.substr(url.rfind('/') + 1, 32))->body.find(never), std::string::npos)
            << never;

    // A second feed: another token, another key.
    auto other = call(app, "shared_feed_create", {{"name", "Pour Mamie"}, {"themeIds", {"ecole-c3d4"}}});
    ASSERT_TRUE(other) << other.error();
    EXPECT_NE((*other)["url"], url);
    EXPECT_EQ(count_of(app, "SELECT count(DISTINCT write_key) FROM shared_feeds"), 2);
    // Pairs each shared feed with the main feed's key and counts those where they match; zero
    // means that no shared feed reuses it.
    EXPECT_EQ(count_of(app, "SELECT count(*) FROM shared_feeds, settings WHERE key = 'cal_key' AND value = write_key"), 0);

    // The theme "École" is removed from the agenda: it leaves both feeds, the second one stays, empty.
    ASSERT_TRUE(call(app, "set_setting", {{"key", "themes"}, {"value", custody_themes.substr(0, custody_themes.find(",{")) + "]"}}));
    // Changing the themes publishes the feeds again in the background. Reading them before those
    // tasks end could still show the old content.
    app.state->wait_for_tasks();
    EXPECT_EQ(read_back(server.url(), url), (std::vector<std::string>{"Léo chez moi"}));
    // Its one theme is gone, yet the address still answers with a valid calendar without events,
    // so its subscribers do not meet an error.
    EXPECT_EQ(read_back(server.url(), (*other)["url"]), std::vector<std::string>{});
    auto listed = call(app, "shared_feeds", nlohmann::json::object());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0]["themeIds"], ordered_json({"garde-a1b2"}));
    EXPECT_EQ((*listed)[1]["themeIds"], ordered_json::array());
    EXPECT_EQ((*listed)[1]["name"], "Pour Mamie");
}

// Publication follows the feed's content: a change to one of its items or to the feed itself
// sends it, an unchanged calendar or a change of another theme sends nothing.
TEST(SharedFeed, PublishesAfterItsOwnChangesOnly) {
    TempFolder data;
    ServerProcess server(data.path());
    ServerUrl env(server.url());
    TestApp app;
    ASSERT_TRUE(put_setting(app.db(), "themes", custody_themes));
    insert_themed(app.db(), "g1", "Léo chez moi", "garde-a1b2");
    insert_themed(app.db(), "i1", "Impôts", "impots-e5f6");
    // Creation already uploads the feed, so the first step below, which changes nothing, has a
    // published version to be compared with.
    auto created = create_shared_feed(*app.state, "Pour Thomas", {"garde-a1b2"});
    ASSERT_TRUE(created);
    const std::int64_t id = (*created)["id"];
    const std::string url = (*created)["url"];

    struct Step {
        const char* change;
        std::function<void()> apply;
        bool sent;
    };
    // The steps build on one another, so their order counts. The note is set on both rows,
    // including the feed's own item, and is still not sent because notes are not part of the
    // calendar. Marking the item done changes the content by taking it out.
    const std::vector<Step> steps = {
        {"nothing", [] {}, false},
        {"an item of another theme", [&] { retitle(app.db(), "i1", "Impôts 2026"); }, false},
        {"a note of its item", [&] { ASSERT_TRUE(app.db().execute_batch("UPDATE deadlines SET notes = 'autre'")); }, false},
        {"its item's title", [&] { retitle(app.db(), "g1", "Léo et Emma chez moi"); }, true},
        {"its item done", [&] { ASSERT_TRUE(app.db().execute_batch("UPDATE deadlines SET status = 'done' WHERE uid = 'g1'")); }, true},
    };
    for (const auto& step : steps) {
        step.apply();
        // Unforced, and the clock is not moved during the loop, so the weekly refresh cannot be
        // the reason for a send.
        auto sent = upload_shared_feed(*app.state, id, false);
        ASSERT_TRUE(sent) << step.change << ": " << sent.error();
        EXPECT_EQ(*sent, step.sent) << step.change;
    }
    EXPECT_EQ(read_back(server.url(), url), std::vector<std::string>{});

    app.clock.set(remdex::testing::at("2026-03-10T10:00:00"));
    auto renamed = call(app, "shared_feed_update", {{"id", id}, {"name", "Pour Thomas et Julie"}, {"themeIds", {"garde-a1b2"}}});
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ((*renamed)["lastUpload"], "2026-03-10T10:00:00") << "the calendar's name is part of its content";
    EXPECT_EQ((*renamed)["url"], url);
    // One week and one second after the renaming, just beyond the limit, with no change to the
    // content.
    app.clock.set(remdex::testing::at("2026-03-17T10:00:01"));
    EXPECT_EQ(upload_shared_feed(*app.state, id, false), true) << "republished after a week";

    // What the commands refuse, changing nothing.
    const std::vector<std::pair<nlohmann::json, std::string>> refused = {
        {{{"id", id}, {"name", "   "}, {"themeIds", {"garde-a1b2"}}}, "Donnez un nom à ce calendrier"},
        {{{"id", id}, {"name", "Thomas"}, {"themeIds", nlohmann::json::array()}}, "Choisissez au moins un thème"},
        {{{"id", id}, {"name", "Thomas"}, {"themeIds", {"disparu"}}}, "Choisissez au moins un thème"},
        {{{"id", id + 7}, {"name", "Thomas"}, {"themeIds", {"garde-a1b2"}}}, "Ce calendrier partagé n’existe plus"},
    };
    for (const auto& [args, message] : refused) {
        // The cases are a blank name, no theme, only an unknown theme, and an unknown id. The list
        // read after the loop shows that the name survived all four.
        auto answer = call(app, "shared_feed_update", args);
        ASSERT_FALSE(answer) << args.dump();
        EXPECT_EQ(answer.error(), message);
    }
    EXPECT_EQ((*call(app, "shared_feeds", nlohmann::json::object()))[0]["name"], "Pour Thomas et Julie");
}

TEST(SharedFeed, StopOfflineKeepsEverythingThenRemovesIt) {
    TempFolder data;
    auto server = std::make_unique<ServerProcess>(data.path());
    ServerUrl env(server->url());
    TestApp app;
    ASSERT_TRUE(put_setting(app.db(), "themes", custody_themes));
    auto created = create_shared_feed(*app.state, "Pour Thomas", {"garde-a1b2"});
    ASSERT_TRUE(created);
    // 26 is the length of `/api/apps/remdex/calendar/`, which stands between the server's address
    // and the 32 characters of the token.
    const std::string token = (*created)["url"].get<std::string>().substr(server->url().size() + 26, 32);

    server->stop();
    // Written straight to the database while the server is down. The first theme is kept, so the
    // feed still has something to publish.
    ASSERT_TRUE(put_setting(app.db(), "themes", custody_themes.substr(0, custody_themes.find(",{")) + "]"));
    auto offline = call(app, "shared_feed_delete", {{"id", 1}});
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error(), "Pas de connexion à Internet : réessayez pour effacer l'agenda en ligne");
    // Forced, so it attempts the request whatever the content. The failure is stored with the feed
    // and shows in the list, which also proves that the failed deletion left the feed in place.
    auto failed = upload_shared_feed(*app.state, 1, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ((*call(app, "shared_feeds", nlohmann::json::object()))[0]["error"], "Pas de connexion à Internet");

    server = std::make_unique<ServerProcess>(data.path());
    env.set(server->url());
    ASSERT_TRUE(subscribe(server->url(), token)) << "still published";
    auto stopped = call(app, "shared_feed_delete", {{"id", 1}});
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_TRUE(stopped->is_null());
    // Asks with the token saved at the start, since the database no longer holds it.
    EXPECT_EQ(subscribe(server->url(), token).error().status, 404);
    EXPECT_EQ(call(app, "shared_feeds", nlohmann::json::object())->size(), 0u);
    // Deleting an id that is gone succeeds, unlike updating one, so a repeated request does no
    // harm.
    EXPECT_TRUE(call(app, "shared_feed_delete", {{"id", 1}})) << "already stopped";
}
