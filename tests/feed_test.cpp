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

#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>

#include "core/calendar/feed.h"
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

void insert_deadline(Database& db, const std::string& title) {
    auto q = db.prepare(
        "INSERT INTO deadlines (kind, title, category, due_date, reminders, status, uid, created_at, updated_at)"
        " VALUES ('autre', ?1, 'divers', '2026-05-01', '[7, 1]', 'active', lower(hex(randomblob(16))),"
        " '2026-01-01T08:00:00', '2026-01-01T08:00:00')");
    q->bind(1, title);
    ASSERT_TRUE(q->run());
}

void rename_all(Database& db, const std::string& title) {
    auto q = db.prepare("UPDATE deadlines SET title = ?1");
    q->bind(1, title);
    ASSERT_TRUE(q->run());
}

CommandResult run(TestApp& app, const char* name) {
    return run_command(*app.state, *find_command(name), nlohmann::json::object());
}

std::optional<std::string> setting(TestApp& app, const std::string& key) { return get_setting(app.db(), key); }

// What a subscribed calendar application would receive.
std::expected<HttpResponse, HttpFailure> subscribe(const std::string& base, const std::string& token) {
    HttpRequest request;
    request.url = base + "/api/apps/remdex/calendar/" + token + ".ics";
    return shared_http_client().send(request);
}

const std::regex hex32("[0-9a-f]{32}"), hex64("[0-9a-f]{64}");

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
    ASSERT_TRUE(token && key);
    EXPECT_TRUE(std::regex_match(*token, hex32)) << *token;
    EXPECT_TRUE(std::regex_match(*key, hex64)) << *key;
    const std::string url = server.url() + "/api/apps/remdex/calendar/" + *token + ".ics";
    EXPECT_EQ(first->dump(), ordered_json({{"enabled", true},
                                           {"url", url},
                                           {"webcal", url},  // only "https://" becomes "webcal://"
                                           {"lastUpload", "2026-03-10T09:00:00"},
                                           {"error", nullptr}})
                                 .dump());

    auto published = subscribe(server.url(), *token);
    ASSERT_TRUE(published) << published.error().detail;
    EXPECT_NE(published->body.find("SUMMARY:Contrôle technique\r\n"), std::string::npos);
    EXPECT_EQ(feed_content_hash(published->body), setting(app, "cal_hash"));

    app.clock.set(remdex::testing::at("2026-03-10T09:01:00"));
    auto second = run(app, "calendar_enable");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(setting(app, "cal_token"), token);
    EXPECT_EQ(setting(app, "cal_key"), key);
    EXPECT_EQ((*second)["lastUpload"], "2026-03-10T09:01:00") << "a forced upload even though nothing changed";
    EXPECT_EQ((*second)["url"], url);
}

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
    EXPECT_EQ(setting(app, "cal_last_upload"), "2026-03-10T09:00:00");

    rename_all(app.db(), "Assurance auto");
    EXPECT_EQ(upload_feed(*app.state, false), true);
    EXPECT_EQ(setting(app, "cal_last_upload"), "2026-03-10T09:01:00");
    EXPECT_NE(subscribe(server.url(), token)->body.find("SUMMARY:Assurance auto\r\n"), std::string::npos);

    app.clock.set(remdex::testing::at("2026-03-17T09:01:00"));  // exactly 7 days
    EXPECT_EQ(upload_feed(*app.state, false), false);
    app.clock.set(remdex::testing::at("2026-03-17T09:01:01"));  // 7 days and 1 second
    EXPECT_EQ(upload_feed(*app.state, false), true);
    EXPECT_EQ(setting(app, "cal_last_upload"), "2026-03-17T09:01:01");

    // A time stamp the program cannot read does not block the publication.
    ASSERT_TRUE(put_setting(app.db(), "cal_last_upload", "2026-03-17"));
    EXPECT_EQ(upload_feed(*app.state, false), true);
    EXPECT_EQ(upload_feed(*app.state, false), false);
}

TEST(Feed, FailuresAreStoredAndClearedByTheNextSuccess) {
    TempFolder data;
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
    EXPECT_EQ(setting(app, "cal_hash"), hash) << "nothing was published";
    EXPECT_EQ((*run(app, "calendar_status"))["error"], "Pas de connexion à Internet");

    server = std::make_unique<ServerProcess>(data.path());  // same data, new port
    env.set(server->url());
    EXPECT_EQ(upload_feed(*app.state, false), true);
    EXPECT_EQ(setting(app, "cal_error"), std::nullopt);
    EXPECT_NE(setting(app, "cal_hash"), hash);

    // A wrong write key: the server refuses and says so with its status.
    ASSERT_TRUE(put_setting(app.db(), "cal_key", std::string(64, 'f')));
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
    EXPECT_NE(setting(app, "cal_token"), token);
}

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
    EXPECT_EQ(upload_feed(*app.state, false), false);
    EXPECT_EQ(upload_feed(*app.state, true), false);
    EXPECT_FALSE(setting(app, "cal_error"));
    auto status = run(app, "calendar_status");
    EXPECT_EQ((*status)["enabled"], true);
    EXPECT_EQ((*status)["url"], "http://127.0.0.1:1/api/apps/remdex/calendar/" + std::string(32, 'c') + ".ics");

    auto disabled = run(app, "calendar_disable");
    ASSERT_TRUE(disabled) << disabled.error();
    EXPECT_EQ((*disabled)["enabled"], false);
}

TEST(Feed, StatusAddressesAndOpenHere) {
    ::unsetenv("REMDEX_SERVER_URL");
    TestApp app;
    auto open_here = run(app, "calendar_open_here");
    ASSERT_FALSE(open_here);
    EXPECT_EQ(open_here.error(), "Abonnement inactif");
    EXPECT_TRUE(app.platform.opened().empty());

    const std::string token(32, 'd');
    ASSERT_TRUE(put_setting(app.db(), "cal_token", token));
    ASSERT_TRUE(put_setting(app.db(), "cal_last_upload", "2026-03-09T10:00:00"));
    auto status = run(app, "calendar_status");
    ASSERT_TRUE(status);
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
    EXPECT_EQ((*run(app, "calendar_status"))["url"],
              "https://remdex.be/api/apps/remdex/calendar/..%2F..%2Flicence%2Freviews%3Fx.ics");
}

// The request waits on a server that accepted the connection but does not answer: meanwhile
// the database is free for everybody else.
TEST(Feed, LockIsFreeWhileTheRequestWaits) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ServerUrl env("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

    TestApp app;
    insert_deadline(app.db(), "Carte d'identité");
    ASSERT_TRUE(put_setting(app.db(), "cal_token", std::string(32, 'e')));
    ASSERT_TRUE(put_setting(app.db(), "cal_key", std::string(64, 'f')));

    auto upload = std::async(std::launch::async, [&] { return upload_feed(*app.state, true); });
    pollfd ready{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "the upload never connected";
    int connection = ::accept(listener, nullptr, nullptr);
    char buffer[1024];
    ASSERT_GT(::recv(connection, buffer, sizeof buffer, 0), 0);  // the request is on its way

    auto locked = std::async(std::launch::async, [&] { return app.state->lock_db().has_value(); });
    ASSERT_EQ(locked.wait_for(2s), std::future_status::ready) << "the lock is held during the request";
    EXPECT_TRUE(locked.get());

    ::close(connection);  // hung up without an answer
    ::close(listener);
    auto result = upload.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Pas de connexion à Internet");
    EXPECT_EQ(setting(app, "cal_error"), "Pas de connexion à Internet");
}

// A throwaway CA and a certificate it signs for the name localhost (not for the address 127.0.0.1).
struct TestCertificates {
    TempFolder folder;
    std::filesystem::path ca, cert, key;
    bool made = false;
    TestCertificates() {
        auto p = [&](const char* name) { return (folder.path() / name).string(); };
        ca = p("ca.pem");
        cert = p("server.pem");
        key = p("server.key");
        std::string ext = p("ext.cnf");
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
        made = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    }
};

TEST(Feed, TlsTrustsOnlyKnownAuthorities) {
    TestCertificates certificates;
    ASSERT_TRUE(certificates.made) << "openssl failed";
    TempFolder data;
    ServerProcess server(data.path(), {"--tls-cert", certificates.cert.string(), "--tls-key", certificates.key.string()});
    ASSERT_TRUE(server.url().starts_with("https://")) << server.url();
    const std::string by_name =
        std::regex_replace(server.url(), std::regex("127\\.0\\.0\\.1"), "localhost") + "/politique-confidentialite";
    HttpRequest request;
    request.url = by_name;

    auto untrusted = shared_http_client().send(request);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind, HttpFailure::Kind::transport) << untrusted.error().detail;
    EXPECT_EQ(untrusted.error().message(), "Pas de connexion à Internet");

    HttpClient trusting(HttpOptions{.user_agent = "Remdex/1.3.0", .extra_ca_file = certificates.ca});
    auto trusted = trusting.send(request);
    ASSERT_TRUE(trusted) << trusted.error().detail;
    EXPECT_EQ(trusted->status, 200);

    // The certificate does not vouch for the address, only for the name.
    request.url = server.url() + "/politique-confidentialite";
    auto wrong_name = trusting.send(request);
    ASSERT_FALSE(wrong_name);
    EXPECT_EQ(wrong_name.error().kind, HttpFailure::Kind::transport);
}
