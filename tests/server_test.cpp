// remdex-server, started as a real process on a loopback port and spoken to over HTTP(S).

#include <httplib.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sodium.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/pg_db.h"
#include "server/sqlite_db.h"
#include "server/transaction.h"
#include "support/child_process.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
const std::string kKey(64, 'a');
const std::string kOtherKey(64, 'b');
const std::string kCalendarType = "text/calendar; charset=utf-8";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::int64_t unix_at(sys_days day, seconds time_of_day = 0s) {
    return duration_cast<seconds>((day + time_of_day).time_since_epoch()).count();
}

// The server may close a connection while a test is still sending an oversized
// body; that must fail the request, not kill the test program.
const bool kSigpipeIgnored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

// An answer read to the end of a closed connection, headers exactly as sent:
// for the conditional requests, whose 304 answers carry no length.
struct RawAnswer {
    int status = -1;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(std::string name) const {
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

RawAnswer raw_get(int port, const std::string& path, const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    RawAnswer result;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A server that never answers fails the request instead of hanging the test.
    const timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return result;
    }
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    request += "\r\n";
    (void)!write(fd, request.data(), request.size());
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    const auto head_end = answer.find("\r\n\r\n");
    if (answer.size() < 12 || head_end == std::string::npos) return result;
    result.status = std::atoi(answer.c_str() + 9);
    result.body = answer.substr(head_end + 4);
    std::istringstream head(answer.substr(0, head_end));
    std::string line;
    std::getline(head, line);
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        result.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return result;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "remdex-server-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The server binary as a child process; it prints its address on one line.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args)
        : process_(with_binary(std::move(args)), std::regex("^listening on (.*)$")) {
        url_ = process_.match(1);
        const auto colon = url_.rfind(':');
        if (colon != std::string::npos) port_ = std::atoi(url_.c_str() + colon + 1);
    }

    bool started() const { return port_ > 0; }
    const std::string& url() const { return url_; }
    int port() const { return port_; }

    // SIGTERM, then the exit status; -1 when it had to be killed.
    int stop() { return process_.stop(); }
    // For a server expected to quit by itself (bad arguments, bad certificate).
    int wait_exit(milliseconds limit) { return process_.wait_exit(limit); }

private:
    static std::vector<std::string> with_binary(std::vector<std::string> args) {
        args.insert(args.begin(), REMDEX_SERVER_BINARY);
        return args;
    }

    remdex::testing::ListeningProcess process_;
    std::string url_;
    int port_ = 0;
};

// A raw request over a fresh connection: the path goes out exactly as written.
int raw_status(int port, const std::string& request_head, const std::string& body = {}) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    std::string request = request_head + "Host: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!write(fd, request.data(), request.size());
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    // "HTTP/1.1 404 Not Found"
    if (answer.size() < 12) return -1;
    return std::atoi(answer.c_str() + 9);
}

enum class StoreKind { sqlite, postgresql };

void PrintTo(StoreKind kind, std::ostream* out) { *out << (kind == StoreKind::sqlite ? "SQLite" : "PostgreSQL"); }

std::string store_name(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::sqlite ? "sqlite" : "postgresql";
}

using Rows = std::vector<std::vector<std::string>>;

// The cluster started by tests/support/postgres.sh (CTest starts it before these tests).
std::string postgres_admin_url() {
    const char* url = std::getenv("REMDEX_TEST_POSTGRES");
    return url ? url : "";
}

// Fixed SQL of the tests, with text results.
std::expected<Rows, std::string> pg_query(const std::string& url, const std::string& sql) {
    PGconn* conn = PQconnectdb(url.c_str());
    std::unique_ptr<PGconn, decltype(&PQfinish)> guard(conn, &PQfinish);
    if (PQstatus(conn) != CONNECTION_OK) return std::unexpected(std::string(PQerrorMessage(conn)));
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn, sql.c_str()), &PQclear);
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        return std::unexpected(std::string(PQresultErrorMessage(result.get())));
    Rows rows;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        rows.emplace_back();
        for (int c = 0; c < PQnfields(result.get()); ++c) rows.back().push_back(PQgetvalue(result.get(), r, c));
    }
    return rows;
}

// Every case runs once on each store: the SQLite file in a temporary folder, and
// a database of its own on the test cluster.
class ServerTest : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        clock_file_ = dir_.path() / "now";
        set_now(unix_at(sys_days{2026y / 12 / 14}, 8h));
        if (GetParam() == StoreKind::postgresql) create_database();
    }

    void TearDown() override {
        if (!database_.empty()) (void)pg_query(postgres_admin_url(), "DROP DATABASE " + database_ + " WITH (FORCE)");
    }

    void create_database() {
        const std::string admin = postgres_admin_url();
        ASSERT_FALSE(admin.empty()) << "REMDEX_TEST_POSTGRES is not set: run these tests through ctest, which starts "
                                       "PostgreSQL with tests/support/postgres.sh";
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(admin.c_str(), &error);
        ASSERT_TRUE(options) << (error ? error : "bad REMDEX_TEST_POSTGRES");
        std::string host, user;
        for (auto* option = options; option->keyword; ++option) {
            if (option->val && std::string_view(option->keyword) == "host") host = option->val;
            if (option->val && std::string_view(option->keyword) == "user") user = option->val;
        }
        PQconninfoFree(options);
        unsigned char random[8];
        randombytes_buf(random, sizeof random);
        char hex[sizeof random * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, random, sizeof random);
        const std::string name = std::string("remdex_test_") + hex;
        auto made = pg_query(admin, "CREATE DATABASE " + name);
        ASSERT_TRUE(made) << made.error();
        database_ = name;
        database_url_ = "postgresql:///" + name + "?host=" + host + "&user=" + user;
    }

    std::vector<std::string> store_args() const {
        if (GetParam() == StoreKind::postgresql) return {"--database", database_url_};
        return {"--data-dir", (dir_.path() / "data").string()};
    }

    std::unique_ptr<ServerProcess> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = store_args();
        for (std::string more : {"--listen", "127.0.0.1:0", "--clock-file"}) args.push_back(more);
        args.push_back(clock_file_.string());
        args.insert(args.end(), extra.begin(), extra.end());
        auto process = std::make_unique<ServerProcess>(args);
        EXPECT_TRUE(process->started()) << "the server did not announce its address";
        return process;
    }

    // What the server stored, read straight from its database.
    Rows query(const std::string& sql) {
        if (GetParam() == StoreKind::postgresql) {
            auto rows = pg_query(database_url_, sql);
            EXPECT_TRUE(rows) << rows.error();
            return rows ? *rows : Rows{};
        }
        auto db = server::Database::open((dir_.path() / "data" / "remdex-server.db").string());
        EXPECT_TRUE(db) << db.error();
        if (!db) return {};
        auto select = db->prepare(sql);
        EXPECT_TRUE(select) << select.error();
        if (!select) return {};
        Rows rows;
        while (*select->step()) {
            rows.emplace_back();
            for (int c = 0; c < select->column_count(); ++c) rows.back().push_back(select->column_text(c));
        }
        return rows;
    }

    void set_now(std::int64_t unix_seconds) { write_file(clock_file_, std::to_string(unix_seconds) + "\n"); }

    static httplib::Client client(const ServerProcess& server) {
        httplib::Client cli("127.0.0.1", server.port());
        cli.set_connection_timeout(5s);
        cli.set_read_timeout(10s);
        return cli;
    }

    static httplib::Result put_feed(httplib::Client& cli, const std::string& token, const std::string& key,
                                    const std::string& body) {
        return cli.Put(("/api/apps/remdex/calendar/" + token).c_str(), {{"X-Calendar-Key", key}}, body,
                       kCalendarType.c_str());
    }

    static httplib::Result get_feed(httplib::Client& cli, const std::string& token) {
        return cli.Get(("/api/apps/remdex/calendar/" + token + ".ics").c_str());
    }

    static std::string feed_path(const std::string& token) { return "/api/apps/remdex/calendar/" + token + ".ics"; }

    TempDir dir_;
    fs::path clock_file_;
    std::string database_;
    std::string database_url_;
};

std::string fixture_feed() { return read_file(fs::path(REMDEX_SERVER_FIXTURES) / "feed.ics"); }

// ---------------------------------------------------------------------------------------------
// Calendar feed

TEST_P(ServerTest, FirstPutSetsTheKeyAndTheFeedIsServedToTheOctet) {
    auto server = start();
    auto cli = client(*server);
    const std::string feed = fixture_feed();
    ASSERT_TRUE(feed.starts_with("BEGIN:VCALENDAR\r\n"));

    auto created = put_feed(cli, kToken, kKey, feed);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, 201);

    auto served = get_feed(cli, kToken);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->get_header_value("Content-Type"), kCalendarType);
    EXPECT_EQ(served->body, feed);

    const std::string changed = feed + "X-EXTRA:1\r\n";
    auto updated = put_feed(cli, kToken, kKey, changed);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->status, 204);
    EXPECT_EQ(get_feed(cli, kToken)->body, changed);
}

TEST_P(ServerTest, WrongOrMissingKeyChangesNothing) {
    auto server = start();
    auto cli = client(*server);
    const std::string feed = fixture_feed();
    ASSERT_EQ(put_feed(cli, kToken, kKey, feed)->status, 201);

    EXPECT_EQ(put_feed(cli, kToken, kOtherKey, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n")->status, 403);
    EXPECT_EQ(cli.Put((std::string("/api/apps/remdex/calendar/") + kToken).c_str(), feed, kCalendarType.c_str())
                  ->status,
              403);
    EXPECT_EQ(cli.Delete((std::string("/api/apps/remdex/calendar/") + kToken).c_str(),
                         {{"X-Calendar-Key", kOtherKey}})
                  ->status,
              403);
    EXPECT_EQ(get_feed(cli, kToken)->body, feed);

    // The owner removes it; the address then serves nothing, and a second removal finds nothing.
    const std::string path = std::string("/api/apps/remdex/calendar/") + kToken;
    EXPECT_EQ(cli.Delete(path.c_str(), {{"X-Calendar-Key", kKey}})->status, 204);
    EXPECT_EQ(get_feed(cli, kToken)->status, 404);
    EXPECT_EQ(cli.Delete(path.c_str(), {{"X-Calendar-Key", kKey}})->status, 404);
}

TEST_P(ServerTest, MalformedRequestsAreRefusedWithoutHarm) {
    auto server = start();
    const std::string ics = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    const std::string good = kToken;
    struct Case {
        const char* what;
        std::string head;
        std::string body;
        int status;
    };
    const std::vector<Case> cases = {
        {"short token", "PUT /api/apps/remdex/calendar/0123abcd HTTP/1.1\r\nX-Calendar-Key: " + kKey + "\r\n", ics,
         400},
        {"upper-case token", "PUT /api/apps/remdex/calendar/0123456789ABCDEF0123456789ABCDEF HTTP/1.1\r\n"
                             "X-Calendar-Key: " + kKey + "\r\n", ics, 400},
        {"33 characters", "PUT /api/apps/remdex/calendar/" + good + "0 HTTP/1.1\r\nX-Calendar-Key: " + kKey + "\r\n",
         ics, 400},
        {"empty token", "PUT /api/apps/remdex/calendar/ HTTP/1.1\r\nX-Calendar-Key: " + kKey + "\r\n", ics, 400},
        {"encoded traversal", "PUT /api/apps/remdex/calendar/..%2F..%2Fetc HTTP/1.1\r\nX-Calendar-Key: " + kKey +
                                  "\r\n", ics, 404},
        {"short key", "PUT /api/apps/remdex/calendar/" + good + " HTTP/1.1\r\nX-Calendar-Key: abc\r\n", ics, 400},
        {"upper-case key", "PUT /api/apps/remdex/calendar/" + good + " HTTP/1.1\r\nX-Calendar-Key: " +
                               std::string(64, 'A') + "\r\n", ics, 400},
        {"not a calendar", "PUT /api/apps/remdex/calendar/" + good + " HTTP/1.1\r\nX-Calendar-Key: " + kKey + "\r\n",
         "<html>hello</html>", 400},
        {"empty body", "PUT /api/apps/remdex/calendar/" + good + " HTTP/1.1\r\nX-Calendar-Key: " + kKey + "\r\n", "",
         400},
        {"malformed token on read", "GET /api/apps/remdex/calendar/%3Cscript%3E.ics HTTP/1.1\r\n", "", 400},
        {"malformed token on delete", "DELETE /api/apps/remdex/calendar/zz HTTP/1.1\r\nX-Calendar-Key: " + kKey +
                                          "\r\n", "", 400},
        {"unknown feed", "GET /api/apps/remdex/calendar/" + good + ".ics HTTP/1.1\r\n", "", 404},
        {"write path read", "GET /api/apps/remdex/calendar/" + good + " HTTP/1.1\r\n", "", 404},
    };
    for (const auto& c : cases) EXPECT_EQ(raw_status(server->port(), c.head, c.body), c.status) << c.what;

    // Nothing above was stored, and the server still answers.
    auto cli = client(*server);
    EXPECT_EQ(get_feed(cli, kToken)->status, 404);
    EXPECT_EQ(cli.Get("/politique-confidentialite")->status, 200);
}

TEST_P(ServerTest, BodiesOverTheLimitsAreRefused) {
    auto server = start();
    auto cli = client(*server);
    const std::string start = "BEGIN:VCALENDAR\r\n";
    const std::size_t limit = 4 * 1024 * 1024;
    auto status = [](const httplib::Result& result) { return result ? result->status : -1; };

    EXPECT_EQ(status(put_feed(cli, kToken, kKey, start + std::string(limit + 1 - start.size(), 'x'))), 413);
    EXPECT_EQ(status(get_feed(cli, kToken)), 404);
    EXPECT_EQ(status(put_feed(cli, kToken, kKey, start + std::string(limit - start.size(), 'x'))), 201);
    auto stored = get_feed(cli, kToken);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->body.size(), limit);

    // Sent in chunks, without a length announced up front: the server stops
    // reading at the limit, so the client may see the refusal or a closed connection.
    auto chunked = [&](bool put, const std::string& path, std::size_t size) {
        std::size_t sent = 0;
        auto provider = [&](std::size_t, httplib::DataSink& sink) {
            const std::string block(64 * 1024, 'y');
            if (sent == 0) sink.write(start.data(), start.size());
            while (sent < size) {
                if (!sink.write(block.data(), block.size())) return false;
                sent += block.size();
            }
            sink.done();
            return true;
        };
        httplib::Client fresh("127.0.0.1", server->port());
        return status(put ? fresh.Put(path.c_str(), {{"X-Calendar-Key", kKey}}, provider, kCalendarType.c_str())
                          : fresh.Post(path.c_str(), provider, "text/plain"));
    };
    const int refused = chunked(true, std::string("/api/apps/remdex/calendar/") + kToken, 8 * 1024 * 1024);
    EXPECT_TRUE(refused == 413 || refused == -1) << refused;
    stored = get_feed(cli, kToken);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->body.size(), limit) << "an oversized chunked body replaced the feed";
    const int no_length = chunked(false, "/politique-confidentialite", 64 * 1024);
    EXPECT_TRUE(no_length == 411 || no_length == -1) << no_length;

    const std::string review = "app=remdex&kind=suggestion&rating=5&comment=" + std::string(17 * 1024, 'a');
    EXPECT_EQ(status(cli.Post("/api/licence/reviews", review, "application/x-www-form-urlencoded")), 413);
    EXPECT_EQ(status(cli.Get("/politique-confidentialite")), 200) << "the server survives all of the above";
}

TEST_P(ServerTest, FeedExpiresSixCalendarMonthsAfterItsLastUpdate) {
    // 31 August + 6 months is the last day of February.
    const auto published = unix_at(sys_days{2026y / 8 / 31}, 10h);
    const auto expiry = unix_at(sys_days{2027y / 2 / 28}, 10h);
    set_now(published);
    auto server = start();
    auto cli = client(*server);
    ASSERT_EQ(put_feed(cli, kToken, kKey, fixture_feed())->status, 201);

    set_now(expiry - 1);
    EXPECT_EQ(get_feed(cli, kToken)->status, 200);
    set_now(expiry);
    EXPECT_EQ(get_feed(cli, kToken)->status, 404);
    // Gone for good: its key no longer holds the token.
    EXPECT_EQ(put_feed(cli, kToken, kOtherKey, fixture_feed())->status, 201);

    // An update starts the six months again.
    const std::string other = "fedcba9876543210fedcba9876543210";
    set_now(published);
    ASSERT_EQ(put_feed(cli, other, kKey, fixture_feed())->status, 201);
    set_now(unix_at(sys_days{2026y / 11 / 30}));
    ASSERT_EQ(put_feed(cli, other, kKey, fixture_feed())->status, 204);
    set_now(expiry + 86400);
    EXPECT_EQ(get_feed(cli, other)->status, 200);
}

TEST_P(ServerTest, ExpiredFeedsAreDeletedWhenTheServerStarts) {
    const auto published = unix_at(sys_days{2026y / 1 / 10}, 12h);
    set_now(published);
    {
        auto server = start();
        auto cli = client(*server);
        ASSERT_EQ(put_feed(cli, kToken, kKey, fixture_feed())->status, 201);
        EXPECT_EQ(server->stop(), 0) << "SIGTERM must end the server cleanly";
    }
    set_now(unix_at(sys_days{2026y / 8 / 1}));
    start()->stop();
    // Not merely hidden from readers: the row has left the database.
    EXPECT_EQ(query("SELECT count(*) FROM feeds"), Rows{{"0"}});
}

// ---------------------------------------------------------------------------------------------
// Phone page and privacy page

TEST_P(ServerTest, PhonePageOffersTheSubscriptionInEachLanguage) {
    auto server = start();
    auto cli = client(*server);
    ASSERT_EQ(put_feed(cli, kToken, kKey, fixture_feed())->status, 201);
    const std::string host = "127.0.0.1:" + std::to_string(server->port());

    struct Case {
        const char* query;
        const char* html_lang;
        const char* title;
    };
    const Case cases[] = {
        {"?lang=fr", "fr", "Ajouter l’agenda Remdex"},
        {"?lang=en", "en", "Add the Remdex calendar"},
        {"?lang=nl", "nl", "De Remdex-agenda toevoegen"},
        {"?lang=NL", "nl", "De Remdex-agenda toevoegen"},
        {"", "fr", "Ajouter l’agenda Remdex"},
        {"?lang=de", "fr", "Ajouter l’agenda Remdex"},
    };
    for (const auto& c : cases) {
        auto page = cli.Get((std::string("/agenda/") + kToken + c.query).c_str());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200) << c.query;
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page->body.find(std::string("<html lang=\"") + c.html_lang + "\">"), std::string::npos) << c.query;
        EXPECT_NE(page->body.find(std::string("<h1>") + c.title + "</h1>"), std::string::npos) << c.query;
        EXPECT_NE(page->body.find("href=\"webcal://" + host + "/api/apps/remdex/calendar/" + kToken + ".ics\""),
                  std::string::npos)
            << c.query;
        EXPECT_NE(page->body.find("http://" + host + "/api/apps/remdex/calendar/" + kToken + ".ics"),
                  std::string::npos);
        EXPECT_NE(page->body.find("/politique-confidentialite\""), std::string::npos);
        // The page's address carries the token: it must not travel on as a referrer.
        EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
    }

    auto missing = cli.Get("/agenda/fedcba9876543210fedcba9876543210?lang=en");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_NE(missing->body.find("Calendar not found"), std::string::npos);
}

TEST_P(ServerTest, PhonePageEscapesEverythingItReflects) {
    const std::string hostile = "http://127.0.0.1:1/x\"><script>alert('u')</script>&amp";
    auto server = start({"--public-url", hostile});
    auto cli = client(*server);
    ASSERT_EQ(put_feed(cli, kToken, kKey, fixture_feed())->status, 201);

    for (const char* lang : {"fr", "en", "nl"}) {
        auto page = cli.Get((std::string("/agenda/") + kToken + "?lang=" + lang).c_str());
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200) << lang;
        EXPECT_EQ(page->body.find("<script"), std::string::npos) << lang;
        EXPECT_NE(page->body.find("webcal://127.0.0.1:1/x&quot;&gt;&lt;script&gt;alert(&#39;u&#39;)&lt;/script&gt;"
                                  "&amp;amp/api/apps/remdex/calendar/"),
                  std::string::npos)
            << lang;
        // Inside the Google link the address is percent-encoded, then escaped.
        EXPECT_NE(page->body.find("cid=webcal%3A%2F%2F127.0.0.1%3A1%2Fx%22%3E%3Cscript%3E"), std::string::npos)
            << lang;
    }

    // Hostile language and token values are not echoed at all.
    for (const char* path : {"/agenda/%3Cscript%3Ealert(1)%3C%2Fscript%3E?lang=en",
                             "/agenda/0123456789abcdef0123456789abcdef?lang=%22%3E%3Cscript%3Ealert(1)%3C/script%3E"}) {
        auto page = cli.Get(path);
        ASSERT_TRUE(page) << path;
        EXPECT_EQ(page->body.find("<script"), std::string::npos) << path;
        EXPECT_EQ(page->body.find("alert(1)"), std::string::npos) << path;
    }
}

TEST_P(ServerTest, PrivacyPageStatesWhatIsKeptAndForHowLong) {
    auto server = start();
    auto cli = client(*server);
    auto page = cli.Get("/politique-confidentialite");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    for (const char* text : {"<html lang=\"fr\">", "Politique de confidentialité",
                             "automatiquement 6 mois après sa dernière mise à jour",
                             "empreinte irréversible de la clé d’écriture", "24 mois après leur réception",
                             "n’enregistre pas ces demandes", "jamais vos notes, montants, photos ni documents", "ni votre adresse IP"})
        EXPECT_NE(page->body.find(text), std::string::npos) << text;
}

// ---------------------------------------------------------------------------------------------
// Ratings and ideas

TEST_P(ServerTest, ReviewsAreValidatedThenStored) {
    auto server = start();
    auto cli = client(*server);
    const std::string base = "app=remdex&locale=fr&platform=linux&version=1.3.0&deviceId=dev-1";
    auto repeat = [](std::string_view piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    const std::string long_comment = repeat("%C3%A9", 1000);  // é: 1,000 characters, 2,000 octets
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    const std::vector<Case> cases = {
        {"review", base + "&kind=review&rating=5&comment=Tr%C3%A8s+bien&publish=true&name=Ana&email=a%40b.be", 201},
        {"3-star review asking to be published", base + "&kind=review&rating=3&comment=&publish=true&name=&email=",
         201},
        {"suggestion", base + "&kind=suggestion&rating=5&comment=Un+rappel+SMS&publish=false", 201},
        {"1,000 characters", base + "&kind=review&rating=4&comment=" + long_comment + "&publish=false", 201},
        // 9,000 octets once encoded: past the 8 KiB that generic form readers accept.
        {"1,000 three-octet characters", base + "&kind=review&rating=4&comment=" + repeat("%E2%82%AC", 1000) +
                                             "&publish=false&name=" + repeat("%E2%82%AC", 80), 201},
        {"1,001 characters", base + "&kind=review&rating=4&comment=" + long_comment + "x&publish=false", 400},
        {"suggestion of two characters", base + "&kind=suggestion&rating=5&comment=+ab+&publish=false", 400},
        {"other application", "app=other&kind=review&rating=5", 400},
        {"no application", "kind=review&rating=5", 400},
        {"unknown kind", base + "&kind=complaint&rating=5", 400},
        {"rating 0", base + "&kind=review&rating=0", 400},
        {"rating 6", base + "&kind=review&rating=6", 400},
        {"rating 4.5", base + "&kind=review&rating=4.5", 400},
        {"no rating", base + "&kind=review", 400},
        {"publish yes", base + "&kind=review&rating=5&publish=yes", 400},
        {"name of 81", base + "&kind=review&rating=5&name=" + std::string(81, 'n'), 400},
        {"e-mail of 256", base + "&kind=review&rating=5&email=" + std::string(256, 'e'), 400},
        {"not UTF-8", base + "&kind=review&rating=5&comment=%FF%FE", 400},
        {"control character in name", base + "&kind=review&rating=5&name=a%00b", 400},
        {"bad escape", base + "&kind=review&rating=5&comment=%G1", 400},
        {"field twice", base + "&kind=review&rating=5&rating=1", 400},
    };
    for (const auto& c : cases) {
        auto answer = cli.Post("/api/licence/reviews", c.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what << ": " << answer->body;
        // The dialog posts from the program's page: it must be able to read the answer.
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*") << c.what;
    }
    auto as_json = cli.Post("/api/licence/reviews", R"({"app":"remdex"})", "application/json");
    ASSERT_TRUE(as_json);
    EXPECT_EQ(as_json->status, 415);

    auto preflight = cli.Options("/api/licence/reviews");
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "*");

    auto abbreviated = [](const std::string& text) {
        return text.size() > 100 ? std::to_string(text.size()) + " octets" : text;
    };
    std::vector<std::string> stored;
    for (const auto& row : query("SELECT kind, rating, comment, publish, name, email, device_id FROM reviews ORDER BY id"))
        stored.push_back(row[0] + "|" + row[1] + "|" + abbreviated(row[2]) + "|" + row[3] + "|" + row[4] + "|" +
                         row[5] + "|" + row[6]);
    const std::vector<std::string> expected = {
        "review|5|Très bien|1|Ana|a@b.be|dev-1",
        "review|3||0|||dev-1",  // publication is only for 4 or 5 stars
        "suggestion|5|Un rappel SMS|0|||dev-1",
        "review|4|2000 octets|0|||dev-1",
        "review|4|3000 octets|0|" + repeat("€", 80) + "||dev-1",
    };
    EXPECT_EQ(stored, expected);
}

// ---------------------------------------------------------------------------------------------
// Update offers and packages

class UpdateTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        releases_ = dir_.path() / "releases";
        add_release("linux", "1.2.9", R"({"file":"remdex-1.2.9","notes":"old"})");
        add_release("linux", "1.9.0", R"({"file":"remdex-1.9.0","notes":"nine"})");
        add_release("linux", "1.10.0",
                    R"({"file":"remdex-1.10.0","notes":"Rappels « plus tôt »","pub_date":"2027-01-15T10:00:00Z"})");
        // Newer, but without its signature: never offered.
        add_release("linux", "2.0.0", R"({"file":"remdex-2.0.0"})", /*signed_=*/false);
        add_release("linux-portable", "1.4", R"({"file":"remdex-portable"})");
        fs::create_directories(releases_ / "linux" / "x86_64" / "not-a-version");
    }

    void add_release(const std::string& segment, const std::string& version, const std::string& meta,
                     bool signed_ = true) {
        const fs::path folder = releases_ / segment / "x86_64" / version;
        const auto file = nlohmann::json::parse(meta)["file"].get<std::string>();
        write_file(folder / "release.json", meta);
        write_file(folder / file, "\x7f" "ELF package " + version + std::string(2000, '.'));
        if (signed_) write_file(folder / (file + ".minisig"), signature_for(version));
    }

    static std::string signature_for(const std::string& version) {
        return "untrusted comment: signature from minisign secret key\nRUQ" + version +
               "\ntrusted comment: timestamp:1765700000\tfile:remdex\nAbCd\n";
    }

    static std::string base64(const std::string& text) {
        std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1);
        return out;
    }

    fs::path releases_;
};

TEST_P(UpdateTest, OfferIsTheNewestReleaseWhenTheRunningVersionIsOlder) {
    auto server = start({"--releases", releases_.string(), "--public-url", "https://updates.example.test/"});
    auto cli = client(*server);

    struct Case {
        const char* path;
        int status;
    };
    const Case cases[] = {
        {"/api/apps/remdex/update/linux/x86_64/1.3.0", 200},  // 1.10.0 beats 1.9.0 and 1.3.0 numerically
        {"/api/apps/remdex/update/linux/x86_64/1.9.9", 200},
        {"/api/apps/remdex/update/linux/x86_64/1.10.0", 204},
        {"/api/apps/remdex/update/linux/x86_64/1.10", 204},
        {"/api/apps/remdex/update/linux/x86_64/1.11", 204},
        {"/api/apps/remdex/update/linux/x86_64/10.0.0", 204},
        {"/api/apps/remdex/update/linux-portable/x86_64/1.3.0", 200},
        {"/api/apps/remdex/update/linux-portable/x86_64/1.4.0", 204},
        {"/api/apps/remdex/update/linux/aarch64/1.0.0", 204},
        {"/api/apps/remdex/update/windows/x86_64/1.3.0", 404},
        {"/api/apps/remdex/update/linux/x86_64/1.3.0-beta", 400},
        {"/api/apps/remdex/update/linux/x86_64/1..3", 400},
        {"/api/apps/remdex/update/linux/x86-64/1.3.0", 400},
    };
    for (const auto& c : cases) {
        auto answer = cli.Get(c.path);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->status, c.status) << c.path;
    }

    // The manifest exactly as the program reads it, members in this order.
    auto offer = cli.Get("/api/apps/remdex/update/linux/x86_64/1.3.0");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(offer->body,
              R"({"version":"1.10.0","notes":"Rappels « plus tôt »","pub_date":"2027-01-15T10:00:00Z",)"
              R"("platforms":{"linux-x86_64":{"url":"https://updates.example.test/api/apps/remdex/download/linux/)"
              R"(x86_64/1.10.0/remdex-1.10.0","signature":")" +
                  base64(signature_for("1.10.0")) + R"("}}})");

    // Without notes and date: notes empty, no pub_date; the key names the portable segment.
    auto portable = cli.Get("/api/apps/remdex/update/linux-portable/x86_64/1.3.0");
    ASSERT_TRUE(portable);
    const auto manifest = nlohmann::json::parse(portable->body);
    EXPECT_EQ(manifest["version"], "1.4");
    EXPECT_EQ(manifest["notes"], "");
    EXPECT_FALSE(manifest.contains("pub_date"));
    ASSERT_TRUE(manifest["platforms"].contains("linux-portable-x86_64"));
}

TEST_P(UpdateTest, PackagesAreServedFromTheManifestUrlAndNothingElse) {
    auto server = start({"--releases", releases_.string()});
    auto cli = client(*server);
    auto offer = cli.Get("/api/apps/remdex/update/linux/x86_64/1.3.0");
    ASSERT_TRUE(offer);
    const std::string url = nlohmann::json::parse(offer->body)["platforms"]["linux-x86_64"]["url"];
    const std::string own = "http://127.0.0.1:" + std::to_string(server->port());
    ASSERT_TRUE(url.starts_with(own)) << url;

    auto package = cli.Get(url.substr(own.size()).c_str());
    ASSERT_TRUE(package);
    EXPECT_EQ(package->status, 200);
    EXPECT_EQ(package->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(package->body, read_file(releases_ / "linux/x86_64/1.10.0/remdex-1.10.0"));

    for (const char* path : {"/api/apps/remdex/download/linux/x86_64/1.10.0/release.json",
                             "/api/apps/remdex/download/linux/x86_64/1.10.0/remdex-1.10.0.minisig",
                             "/api/apps/remdex/download/linux/x86_64/2.0.0/remdex-2.0.0",
                             "/api/apps/remdex/download/linux/x86_64/1.10.0/..%2F..%2F..%2Fdata%2Fremdex-server.db",
                             "/api/apps/remdex/download/linux/x86_64/..%2F1.10.0/remdex-1.10.0"}) {
        auto refused = cli.Get(path);
        ASSERT_TRUE(refused) << path;
        EXPECT_EQ(refused->status, 404) << path;
    }
}

TEST_P(ServerTest, WithoutReleasesEveryOfferIsNoUpdate) {
    auto server = start();
    auto cli = client(*server);
    EXPECT_EQ(cli.Get("/api/apps/remdex/update/linux/x86_64/1.3.0")->status, 204);
}

// ---------------------------------------------------------------------------------------------
// HTTPS and the command line

TEST_P(ServerTest, ServesHttpsWithTheGivenCertificate) {
    const fs::path cert = dir_.path() / "test-only-cert.pem";
    const fs::path key = dir_.path() / "test-only-key.pem";
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a test certificate";

    auto server = start({"--tls-cert", cert.string(), "--tls-key", key.string()});
    ASSERT_TRUE(server->url().starts_with("https://127.0.0.1:")) << server->url();

    httplib::Client trusted("https://127.0.0.1:" + std::to_string(server->port()));
    trusted.set_ca_cert_path(cert.string());
    trusted.enable_server_certificate_verification(true);
    auto put = trusted.Put((std::string("/api/apps/remdex/calendar/") + kToken).c_str(), {{"X-Calendar-Key", kKey}},
                           fixture_feed(), kCalendarType.c_str());
    ASSERT_TRUE(put) << httplib::to_string(put.error());
    EXPECT_EQ(put->status, 201);
    auto got = trusted.Get((std::string("/api/apps/remdex/calendar/") + kToken + ".ics").c_str());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, fixture_feed());

    // A client that does not trust the certificate, and a plain-HTTP client, get nothing.
    httplib::Client untrusted("https://127.0.0.1:" + std::to_string(server->port()));
    untrusted.enable_server_certificate_verification(true);
    EXPECT_FALSE(untrusted.Get("/politique-confidentialite"));
    auto plain = client(*server);
    auto plain_answer = plain.Get("/politique-confidentialite");
    EXPECT_TRUE(!plain_answer || plain_answer->status >= 400);
}

TEST_P(ServerTest, BadStartArgumentsEndTheServerWithAnError) {
    write_file(dir_.path() / "junk.pem", "not a certificate");
    const std::string data = (dir_.path() / "data").string();
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "127.0.0.1:0"},
        {"--data-dir", data},
        {"--data-dir", data, "--listen", "127.0.0.1:99999"},
        {"--data-dir", data, "--listen", "127.0.0.1:0", "--public-url", "ftp://x"},
        {"--data-dir", data, "--database", "postgresql:///remdex", "--listen", "127.0.0.1:0"},
        {"--data-dir", data, "--listen", "127.0.0.1:0", "--threads", "0"},
        {"--data-dir", data, "--listen", "127.0.0.1:0", "--tls-cert", (dir_.path() / "junk.pem").string()},
        {"--data-dir", data, "--listen", "127.0.0.1:0", "--tls-cert", (dir_.path() / "junk.pem").string(),
         "--tls-key", (dir_.path() / "junk.pem").string()},
    };
    for (const auto& args : cases) {
        ServerProcess process(args);
        EXPECT_FALSE(process.started());
        EXPECT_GT(process.wait_exit(5s), 0) << args.back();
    }
}

// ---------------------------------------------------------------------------------------------
// Caching: phones poll the feed

TEST_P(ServerTest, FeedCarriesValidatorsAndAPollThatFindsNothingNewGets304) {
    auto server = start();
    auto cli = client(*server);
    const auto published = unix_at(sys_days{2026y / 12 / 14}, 8h);
    const std::string feed = fixture_feed();
    ASSERT_EQ(put_feed(cli, kToken, kKey, feed)->status, 201);

    auto first = get_feed(cli, kToken);
    ASSERT_TRUE(first);
    const std::string etag = first->get_header_value("ETag");
    EXPECT_TRUE(std::regex_match(etag, std::regex("\"[0-9a-f]{32}\""))) << etag;
    EXPECT_EQ(first->get_header_value("Last-Modified"), "Mon, 14 Dec 2026 08:00:00 GMT");
    EXPECT_EQ(first->get_header_value("Cache-Control"), "private, max-age=300");

    const std::string other_etag = "\"00000000000000000000000000000000\"";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"its ETag", {{"If-None-Match", etag}}, 304},
        {"its ETag, weak", {{"If-None-Match", "W/" + etag}}, 304},
        {"its ETag in a list", {{"If-None-Match", other_etag + ", " + etag}}, 304},
        {"any ETag", {{"If-None-Match", "*"}}, 304},
        {"another ETag", {{"If-None-Match", other_etag}}, 200},
        {"its ETag unquoted", {{"If-None-Match", etag.substr(1, 32)}}, 200},
        {"the same date", {{"If-Modified-Since", "Mon, 14 Dec 2026 08:00:00 GMT"}}, 304},
        {"a later date", {{"If-Modified-Since", "Tue, 15 Dec 2026 00:00:00 GMT"}}, 304},
        {"a second earlier", {{"If-Modified-Since", "Mon, 14 Dec 2026 07:59:59 GMT"}}, 200},
        {"an unreadable date", {{"If-Modified-Since", "yesterday"}}, 200},
        {"the ETag decides over the date",
         {{"If-None-Match", other_etag}, {"If-Modified-Since", "Mon, 14 Dec 2026 08:00:00 GMT"}}, 200},
    };
    const int port = server->port();
    for (const auto& c : cases) {
        const auto answer = raw_get(port, feed_path(kToken), c.headers);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.body, c.status == 304 ? "" : feed) << c.what;
        // No length on a 304: a cache could take it for the length of the text it keeps.
        EXPECT_EQ(answer.header("Content-Length"), c.status == 304 ? "" : std::to_string(feed.size())) << c.what;
        EXPECT_EQ(answer.header("ETag"), etag) << c.what;
        EXPECT_EQ(answer.header("Last-Modified"), "Mon, 14 Dec 2026 08:00:00 GMT") << c.what;
        EXPECT_EQ(answer.header("Cache-Control"), "private, max-age=300") << c.what;
    }

    // A new text: what the phone holds is stale, whichever validator it sends.
    set_now(published + 60);
    const std::string changed = feed + "X-EXTRA:1\r\n";
    ASSERT_EQ(put_feed(cli, kToken, kKey, changed)->status, 204);
    for (const auto& held : std::vector<std::pair<std::string, std::string>>{
             {"If-None-Match", etag}, {"If-Modified-Since", "Mon, 14 Dec 2026 08:00:00 GMT"}}) {
        const auto answer = raw_get(port, feed_path(kToken), {held});
        EXPECT_EQ(answer.status, 200) << held.first;
        EXPECT_EQ(answer.body, changed) << held.first;
        EXPECT_NE(answer.header("ETag"), etag) << held.first;
        EXPECT_EQ(answer.header("Last-Modified"), "Mon, 14 Dec 2026 08:01:00 GMT") << held.first;
    }
    const std::string new_etag = get_feed(cli, kToken)->get_header_value("ETag");
    EXPECT_EQ(raw_get(port, feed_path(kToken), {{"If-None-Match", new_etag}}).status, 304);

    // The same text published again keeps its ETag: the program's re-uploads cost the phones nothing.
    set_now(published + 120);
    ASSERT_EQ(put_feed(cli, kToken, kKey, changed)->status, 204);
    EXPECT_EQ(raw_get(port, feed_path(kToken), {{"If-None-Match", new_etag}}).status, 304);

    // Removed: gone, whatever the client holds.
    ASSERT_EQ(cli.Delete((std::string("/api/apps/remdex/calendar/") + kToken).c_str(), {{"X-Calendar-Key", kKey}})
                  ->status,
              204);
    EXPECT_EQ(raw_get(port, feed_path(kToken), {{"If-None-Match", new_etag}}).status, 404);
}

TEST_P(ServerTest, PagesAnswerRevalidationWith304) {
    auto server = start();
    auto cli = client(*server);

    auto privacy = cli.Get("/politique-confidentialite");
    ASSERT_TRUE(privacy);
    EXPECT_EQ(privacy->get_header_value("Cache-Control"), "public, max-age=86400");
    const std::string privacy_etag = privacy->get_header_value("ETag");
    ASSERT_FALSE(privacy_etag.empty());
    const auto again = raw_get(server->port(), "/politique-confidentialite", {{"If-None-Match", privacy_etag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");

    ASSERT_EQ(put_feed(cli, kToken, kKey, fixture_feed())->status, 201);
    const std::string phone_path = std::string("/agenda/") + kToken;
    auto english = cli.Get((phone_path + "?lang=en").c_str());
    ASSERT_TRUE(english);
    EXPECT_EQ(english->get_header_value("Cache-Control"), "private, no-cache");
    const std::string english_etag = english->get_header_value("ETag");
    EXPECT_EQ(raw_get(server->port(), phone_path + "?lang=en", {{"If-None-Match", english_etag}}).status, 304);
    // Another language is another page.
    EXPECT_EQ(raw_get(server->port(), phone_path + "?lang=nl", {{"If-None-Match", english_etag}}).status, 200);
    // Once the feed is removed, the page held by the phone is no longer current.
    ASSERT_EQ(cli.Delete((std::string("/api/apps/remdex/calendar/") + kToken).c_str(), {{"X-Calendar-Key", kKey}})
                  ->status,
              204);
    EXPECT_EQ(raw_get(server->port(), phone_path + "?lang=en", {{"If-None-Match", english_etag}}).status, 404);
}

// ---------------------------------------------------------------------------------------------
// Schema versions

TEST_P(ServerTest, AnOlderSchemaIsMigratedInPlaceAndANewerOneRefused) {
    // The first schema, as the first server version left it, with one feed.
    const std::string feed = fixture_feed();
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(kKey.data()), kKey.size(), nullptr, 0);
    char hash_hex[65];
    sodium_bin2hex(hash_hex, sizeof hash_hex, hash, sizeof hash);
    const std::string updated = std::to_string(unix_at(sys_days{2026y / 12 / 1}));
    ASSERT_EQ(feed.find('\''), std::string::npos) << "the fixture goes into SQL as a literal";
    const bool pg = GetParam() == StoreKind::postgresql;
    const std::string v1 =
        std::string(pg ? "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);"
                       : "PRAGMA user_version = 1;") +
        "CREATE TABLE feeds (token TEXT PRIMARY KEY, key_hash " + (pg ? "BYTEA" : "BLOB") + " NOT NULL, body " +
        (pg ? "BYTEA" : "BLOB") + " NOT NULL, created_at BIGINT NOT NULL, updated_at BIGINT NOT NULL);" +
        "CREATE TABLE reviews (id " + (pg ? "BIGINT GENERATED ALWAYS AS IDENTITY" : "INTEGER") +
        " PRIMARY KEY, received_at BIGINT NOT NULL, kind TEXT NOT NULL, rating INTEGER NOT NULL, comment TEXT NOT NULL,"
        " publish INTEGER NOT NULL, name TEXT NOT NULL, email TEXT NOT NULL, locale TEXT NOT NULL, platform TEXT NOT "
        "NULL, version TEXT NOT NULL, device_id TEXT NOT NULL);" +
        "INSERT INTO feeds VALUES ('" + kToken + "', " + (pg ? "'\\x" + std::string(hash_hex) + "'::bytea" : "X'" + std::string(hash_hex) + "'") +
        ", " + (pg ? "convert_to('" + feed + "', 'UTF8')" : "CAST('" + feed + "' AS BLOB)") + ", " + updated + ", " +
        updated + ");";
    if (pg) {
        auto made = pg_query(database_url_, v1);
        ASSERT_TRUE(made) << made.error();
    } else {
        fs::create_directories(dir_.path() / "data");
        auto db = server::Database::open((dir_.path() / "data" / "remdex-server.db").string());
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(db->exec(v1.c_str()));
    }

    {
        auto server = start();
        auto cli = client(*server);
        auto served = get_feed(cli, kToken);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->status, 200);
        EXPECT_EQ(served->body, feed);
        const std::string etag = served->get_header_value("ETag");
        ASSERT_EQ(etag.size(), 34u) << "the stored feed got its ETag";
        EXPECT_EQ(raw_get(server->port(), feed_path(kToken), {{"If-None-Match", etag}}).status, 304);
        // The key set under the old schema still holds the token.
        EXPECT_EQ(put_feed(cli, kToken, kOtherKey, feed)->status, 403);
        EXPECT_EQ(put_feed(cli, kToken, kKey, feed)->status, 204);
    }
    EXPECT_EQ(query(pg ? "SELECT version FROM schema_version" : "PRAGMA user_version"), Rows{{"2"}});

    // A database from a newer server is left alone.
    if (pg) {
        ASSERT_TRUE(pg_query(database_url_, "UPDATE schema_version SET version = 3"));
    } else {
        auto db = server::Database::open((dir_.path() / "data" / "remdex-server.db").string());
        ASSERT_TRUE(db && db->exec("PRAGMA user_version = 3"));
    }
    ServerProcess refused([&] {
        auto args = store_args();
        args.insert(args.end(), {"--listen", "127.0.0.1:0"});
        return args;
    }());
    EXPECT_FALSE(refused.started());
    EXPECT_EQ(refused.wait_exit(10s), 1);
}

// ---------------------------------------------------------------------------------------------
// Several instances (on PostgreSQL; on SQLite, the same races within one server)

// The first publication's key, whichever of two racing PUTs brings it, is the only one ever set.
TEST_P(ServerTest, RacingFirstPutsWithDifferentKeysSetExactlyOneKey) {
    auto first = start();
    auto second = GetParam() == StoreKind::postgresql ? start() : nullptr;
    const int ports[2] = {first->port(), second ? second->port() : first->port()};
    const std::string keys[2] = {kKey, kOtherKey};
    auto body_of = [](const std::string& key) { return "BEGIN:VCALENDAR\r\nX-BY:" + key + "\r\nEND:VCALENDAR\r\n"; };
    auto token_of = [](int round) {
        char token[33];
        std::snprintf(token, sizeof token, "%032x", round + 1);
        return std::string(token);
    };

    constexpr int kRounds = 25;
    int statuses[2][kRounds] = {};
    std::barrier together(2);
    auto racer = [&](int side) {
        httplib::Client cli("127.0.0.1", ports[side]);
        for (int round = 0; round < kRounds; ++round) {
            together.arrive_and_wait();
            auto answer = put_feed(cli, token_of(round), keys[side], body_of(keys[side]));
            statuses[side][round] = answer ? answer->status : -1;
        }
    };
    std::thread a(racer, 0), b(racer, 1);
    a.join();
    b.join();

    httplib::Client readers[2] = {httplib::Client("127.0.0.1", ports[0]), httplib::Client("127.0.0.1", ports[1])};
    for (int round = 0; round < kRounds; ++round) {
        const std::set<int> outcome{statuses[0][round], statuses[1][round]};
        ASSERT_EQ(outcome, (std::set<int>{201, 403})) << "round " << round << ": " << statuses[0][round] << " and "
                                                     << statuses[1][round];
        const int winner = statuses[0][round] == 201 ? 0 : 1;
        for (auto& reader : readers) EXPECT_EQ(get_feed(reader, token_of(round))->body, body_of(keys[winner]));
        EXPECT_EQ(put_feed(readers[1 - winner], token_of(round), keys[1 - winner], body_of(keys[1 - winner]))->status,
                  403);
        EXPECT_EQ(put_feed(readers[1 - winner], token_of(round), keys[winner], body_of(keys[winner]))->status, 204);
    }
    EXPECT_EQ(query("SELECT count(*) FROM feeds"), Rows{{std::to_string(kRounds)}});
}

TEST_P(ServerTest, PurgesRunningAtOnceDeleteEachExpiredFeedOnceAndNothingElse) {
    // 31 August + 6 months is the last day of February.
    const auto now = unix_at(sys_days{2027y / 2 / 28}, 10h);
    const auto exactly_six_months = unix_at(sys_days{2026y / 8 / 31}, 10h);
    const auto seven_months = unix_at(sys_days{2026y / 7 / 20});
    const auto five_months = unix_at(sys_days{2026y / 9 / 28});
    const auto reviews_expired = unix_at(sys_days{2025y / 1 / 10});
    const auto reviews_kept = unix_at(sys_days{2025y / 3 / 10});
    start()->stop();  // the schema

    const bool pg = GetParam() == StoreKind::postgresql;
    auto series = [&](int from, int to, std::int64_t updated) {
        const std::string range = std::to_string(from) + ", " + std::to_string(to);
        const std::string when = std::to_string(updated);
        return pg ? "INSERT INTO feeds (token, key_hash, body, etag, created_at, updated_at) SELECT lpad(to_hex(i), "
                    "32, '0'), '\\x00'::bytea, 'BEGIN:VCALENDAR'::bytea, '', " + when + ", " + when +
                        " FROM generate_series(" + range + ") i"
                  : "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(to) + ") INSERT INTO feeds (token, key_hash, body, etag, created_at, updated_at) "
                        "SELECT printf('%032x', i), X'00', 'BEGIN:VCALENDAR', '', " + when + ", " + when + " FROM n";
    };
    auto reviews = [&](int count, std::int64_t received) {
        const std::string when = std::to_string(received);
        const std::string row = "(" + when + ", 'review', 5, '', 0, '', '', 'fr', 'linux', '1.3.0', 'd')";
        std::string sql = "INSERT INTO reviews (received_at, kind, rating, comment, publish, name, email, locale, "
                          "platform, version, device_id) VALUES ";
        for (int i = 0; i < count; ++i) sql += (i ? ", " : "") + row;
        return sql;
    };
    query(series(1, 1500, seven_months));
    query(series(1501, 1501, exactly_six_months));      // expired to the second
    query(series(1502, 1502, exactly_six_months + 1));  // one second short
    query(series(1503, 1800, five_months));
    query(reviews(40, reviews_expired));
    query(reviews(3, reviews_kept));
    set_now(now);

    // Two purges at once, as two instances' hourly purges may run.
    auto purge = [&] {
        auto args = store_args();
        args.insert(args.begin(), REMDEX_SERVER_BINARY);
        args.insert(args.end(), {"--purge", "--clock-file", clock_file_.string()});
        remdex::testing::ListeningProcess process(args, std::regex(R"(^purged (\d+) feeds and (\d+) reviews$)"),
                                                  60s);
        EXPECT_TRUE(process.started()) << process.first_line();
        EXPECT_EQ(process.wait_exit(10s), 0);
        return std::pair{std::atoll(process.match(1).c_str()), std::atoll(process.match(2).c_str())};
    };
    auto one = std::async(std::launch::async, purge);
    auto two = std::async(std::launch::async, purge);
    const auto [feeds_one, reviews_one] = one.get();
    const auto [feeds_two, reviews_two] = two.get();
    EXPECT_EQ(feeds_one + feeds_two, 1501) << feeds_one << " + " << feeds_two;
    EXPECT_EQ(reviews_one + reviews_two, 40) << reviews_one << " + " << reviews_two;

    EXPECT_EQ(query("SELECT count(*), min(token), max(token) FROM feeds"),
              (Rows{{"299", "000000000000000000000000000005de", "00000000000000000000000000000708"}}));
    EXPECT_EQ(query("SELECT count(*) FROM reviews"), Rows{{"3"}});
}

class InstancesTest : public ServerTest {};

TEST_P(InstancesTest, AFeedPutOnOneInstanceIsServedByTheOther) {
    // Servers started together on an empty database: one creates the schema, the
    // others wait for it. (Run as one-shot purges, which end by themselves.)
    auto empty_start = [&] {
        auto args = store_args();
        args.insert(args.begin(), REMDEX_SERVER_BINARY);
        args.push_back("--purge");
        remdex::testing::ListeningProcess process(args, std::regex("^purged 0 feeds and 0 reviews$"), 30s);
        return process.started() && process.wait_exit(10s) == 0;
    };
    std::vector<std::future<bool>> together;
    for (int i = 0; i < 4; ++i) together.push_back(std::async(std::launch::async, empty_start));
    for (auto& started : together) EXPECT_TRUE(started.get());

    auto first = start();
    auto second = start();
    ASSERT_TRUE(first->started() && second->started());
    auto one = client(*first);
    auto other = client(*second);

    const std::string feed = fixture_feed();
    ASSERT_EQ(put_feed(one, kToken, kKey, feed)->status, 201);
    auto there = get_feed(other, kToken);
    ASSERT_TRUE(there);
    EXPECT_EQ(there->status, 200);
    EXPECT_EQ(there->body, feed);
    const std::string etag = there->get_header_value("ETag");
    EXPECT_EQ(get_feed(one, kToken)->get_header_value("ETag"), etag) << "one address, one validator";
    EXPECT_EQ(raw_get(first->port(), feed_path(kToken), {{"If-None-Match", etag}}).status, 304);
    EXPECT_EQ(other.Get((std::string("/agenda/") + kToken).c_str())->status, 200);

    // Updated through the other one; the key set on the first instance is the one that counts.
    EXPECT_EQ(put_feed(other, kToken, kOtherKey, feed)->status, 403);
    const std::string changed = feed + "X-EXTRA:1\r\n";
    ASSERT_EQ(put_feed(other, kToken, kKey, changed)->status, 204);
    EXPECT_EQ(raw_get(first->port(), feed_path(kToken), {{"If-None-Match", etag}}).body, changed);

    ASSERT_EQ(one.Delete((std::string("/api/apps/remdex/calendar/") + kToken).c_str(), {{"X-Calendar-Key", kKey}})
                  ->status,
              204);
    EXPECT_EQ(get_feed(other, kToken)->status, 404);

    // Reviews from either land in the one table.
    const std::string review = "app=remdex&kind=suggestion&rating=5&comment=Plus+de+rappels";
    EXPECT_EQ(one.Post("/api/licence/reviews", review, "application/x-www-form-urlencoded")->status, 201);
    EXPECT_EQ(other.Post("/api/licence/reviews", review, "application/x-www-form-urlencoded")->status, 201);
    EXPECT_EQ(query("SELECT count(*) FROM reviews"), Rows{{"2"}});
}

TEST_P(InstancesTest, ConnectionsCutByTheDatabaseAreReplaced) {
    auto server = start();
    auto cli = client(*server);
    ASSERT_EQ(put_feed(cli, kToken, kKey, fixture_feed())->status, 201);
    // As a database restart or a failover would: every connection of the instance goes.
    auto cut = pg_query(database_url_,
                        "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                        "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    ASSERT_TRUE(cut) << cut.error();
    ASSERT_NE((*cut)[0][0], "0");
    auto read = get_feed(cli, kToken);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 200);
    EXPECT_EQ(read->body, fixture_feed());
    EXPECT_EQ(put_feed(cli, kToken, kKey, fixture_feed())->status, 204);
}

TEST_P(InstancesTest, ThePgEnvironmentNamesTheDatabase) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(database_url_.c_str(), &error);
    ASSERT_TRUE(options) << (error ? error : "");
    for (auto* option = options; option->keyword; ++option) {
        const std::string_view keyword = option->keyword;
        if (!option->val) continue;
        if (keyword == "host") setenv("PGHOST", option->val, 1);
        if (keyword == "user") setenv("PGUSER", option->val, 1);
        if (keyword == "dbname") setenv("PGDATABASE", option->val, 1);
    }
    PQconninfoFree(options);
    ServerProcess server({"--database", "postgresql://", "--listen", "127.0.0.1:0"});
    for (const char* name : {"PGHOST", "PGUSER", "PGDATABASE"}) unsetenv(name);
    ASSERT_TRUE(server.started());
    auto cli = client(server);
    EXPECT_EQ(put_feed(cli, kToken, kKey, fixture_feed())->status, 201);
    EXPECT_EQ(query("SELECT token FROM feeds"), Rows{{kToken}});
}

// The address may carry a password: no message shows it, whatever goes wrong.
// ---------------------------------------------------------------------------------------------
// Slow and many clients

class FrontTest : public ServerTest {};

// A connection to the server from `source` (any 127.x.y.z is loopback).
int connect_from(const char* source, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the server closed the connection within `limit` (whatever it said first).
bool closed_within(int fd, milliseconds limit) {
    const auto until = steady_clock::now() + limit;
    char buffer[512];
    while (true) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
        pollfd wait{fd, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) return false;
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
    }
}

std::string read_until(int fd, std::string_view end, milliseconds limit) {
    std::string got;
    const auto until = steady_clock::now() + limit;
    char buffer[4096];
    while (got.find(end) == std::string::npos && steady_clock::now() < until) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

TEST_P(FrontTest, ClientsTricklingHeadsNeitherStallOthersNorOutstayTheirDeadline) {
    auto server = start({"--head-timeout", "2", "--body-timeout", "2", "--connections-per-address", "16"});
    // 64 connections from four addresses, each sending its head a byte at a time.
    std::vector<int> slow;
    for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        for (int i = 0; i < 16; ++i) {
            const int fd = connect_from(source, server->port());
            ASSERT_GE(fd, 0) << source;
            slow.push_back(fd);
        }
    const auto opened = steady_clock::now();
    std::atomic<bool> trickling{true};
    std::thread trickler([&] {
        const std::string head = "GET /politique-confidentialite HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " +
                                 std::string(200, 'z');
        for (std::size_t at = 0; trickling && at < head.size(); ++at) {
            for (int fd : slow) (void)send(fd, head.data() + at, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(100ms);
        }
    });

    std::this_thread::sleep_for(300ms);
    // Over the cap of one address: refused at once, the others still served.
    const int over = connect_from("127.0.0.2", server->port());
    ASSERT_GE(over, 0);
    EXPECT_TRUE(closed_within(over, 1s)) << "a 17th connection from one address was kept";
    close(over);

    for (int round = 0; round < 3; ++round) {
        const auto asked = steady_clock::now();
        const RawAnswer answer = raw_get(server->port(), "/politique-confidentialite");
        EXPECT_EQ(answer.status, 200);
        EXPECT_LT(steady_clock::now() - asked, 1s) << "a normal request waited behind the slow ones";
    }

    // Each slow head is cut at its deadline, two seconds after its connection opened.
    int cut = 0;
    for (int fd : slow) cut += closed_within(fd, duration_cast<milliseconds>(opened + 3500ms - steady_clock::now()));
    const auto all_cut = steady_clock::now() - opened;
    EXPECT_EQ(cut, 64);
    EXPECT_GE(all_cut, 1900ms);
    trickling = false;
    trickler.join();
    for (int fd : slow) close(fd);

    // A body trickled after a whole head is cut at the body's deadline, from the end of the head.
    const int body = connect_from("127.0.0.2", server->port());
    ASSERT_GE(body, 0);
    const std::string head = "PUT /api/apps/remdex/calendar/" + std::string(kToken) + " HTTP/1.1\r\nHost: x\r\n" +
                             "X-Calendar-Key: " + kKey + "\r\nContent-Length: 1000\r\n\r\nBEGIN:VCALENDAR";
    (void)send(body, head.data(), head.size(), MSG_NOSIGNAL);
    const auto head_sent = steady_clock::now();
    bool body_cut = false;
    while (!body_cut && steady_clock::now() - head_sent < 4s) {
        (void)send(body, "x", 1, MSG_NOSIGNAL);
        body_cut = closed_within(body, 100ms);
    }
    EXPECT_TRUE(body_cut);
    EXPECT_GE(steady_clock::now() - head_sent, 1900ms);
    close(body);
    EXPECT_EQ(raw_get(server->port(), feed_path(kToken)).status, 404) << "a cut body was stored";
}

// Requests as clients really send them: several in one write, a body after "100 Continue",
// a body without length where none is expected.
TEST_P(FrontTest, RequestsAreAnsweredWhateverPiecesTheyArriveIn) {
    auto server = start();
    const int fd = connect_from("127.0.0.1", server->port());
    ASSERT_GE(fd, 0);
    const std::string two = "GET /politique-confidentialite HTTP/1.1\r\nHost: x\r\n\r\n"
                            "GET /api/apps/remdex/calendar/" + std::string(kToken) + ".ics HTTP/1.1\r\nHost: x\r\n\r\n";
    (void)send(fd, two.data(), two.size(), MSG_NOSIGNAL);
    const std::string both = read_until(fd, "no such calendar\n", 5s);
    EXPECT_TRUE(both.starts_with("HTTP/1.1 200")) << both.substr(0, 200);
    EXPECT_NE(both.find("HTTP/1.1 404"), std::string::npos);

    const std::string feed = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    const std::string put = "PUT /api/apps/remdex/calendar/" + std::string(kToken) + " HTTP/1.1\r\nHost: x\r\n" +
                            "X-Calendar-Key: " + kKey + "\r\nExpect: 100-continue\r\nContent-Length: " +
                            std::to_string(feed.size()) + "\r\n\r\n";
    (void)send(fd, put.data(), put.size(), MSG_NOSIGNAL);
    EXPECT_EQ(read_until(fd, "\r\n\r\n", 5s), "HTTP/1.1 100 Continue\r\n\r\n");
    (void)send(fd, feed.data(), feed.size(), MSG_NOSIGNAL);
    const std::string created = read_until(fd, "created\n", 5s);
    EXPECT_TRUE(created.starts_with("HTTP/1.1 201")) << created;
    EXPECT_EQ(created.find("100 Continue"), std::string::npos) << "a second 100 Continue";

    const std::string remove = "DELETE /api/apps/remdex/calendar/" + std::string(kToken) + " HTTP/1.1\r\nHost: x\r\n" +
                               "X-Calendar-Key: " + kKey + "\r\n\r\n";
    const auto asked = steady_clock::now();
    (void)send(fd, remove.data(), remove.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(read_until(fd, "\r\n\r\n", 5s).starts_with("HTTP/1.1 204"));
    EXPECT_LT(steady_clock::now() - asked, 1s);
    close(fd);
}

// One answer read whole from a kept-alive connection: its status, once its body came.
int read_answer(int fd, milliseconds limit) {
    std::string got;
    const auto until = steady_clock::now() + limit;
    const std::regex content_length("\r\ncontent-length: *([0-9]+)", std::regex::icase);
    char buffer[4096];
    while (steady_clock::now() < until) {
        if (const auto head_end = got.find("\r\n\r\n"); head_end != std::string::npos) {
            std::size_t length = 0;
            if (std::smatch found; std::regex_search(got.cbegin(), got.cbegin() + static_cast<long>(head_end),
                                                     found, content_length))
                length = std::stoul(found[1].str());
            if (got.size() >= head_end + 4 + length) return got.size() < 12 ? -1 : std::atoi(got.c_str() + 9);
        }
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return -1;
}

// Clients that keep Nagle's rule (nginx does on its connections to the server) send
// the rest of a request only once what they sent is acknowledged. The server must
// acknowledge a request that is not whole at once: a delayed acknowledgement
// (40 ms at the least on Linux) would stall every such request that long.
TEST_P(FrontTest, RequestsSentInTwoWritesWaitForNoDelayedAcknowledgement) {
    auto server = start();
    const std::string body = fixture_feed();
    const std::string head = "PUT /api/apps/remdex/calendar/" + std::string(kToken) +
                             " HTTP/1.1\r\nHost: x\r\nX-Calendar-Key: " + kKey + "\r\nContent-Type: " + kCalendarType +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const std::string request = head + body;
    const struct {
        const char* name;
        std::size_t second;  // where the second write starts
    } cases[] = {
        {"the request line, then the rest", head.find("\r\n") + 2},
        {"the head, then the body", head.size()},
        {"the body cut in two", head.size() + body.size() / 2},
    };
    constexpr int kRequests = 16;
    constexpr auto kDelayedAck = 40ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nagle's rule is on by default: the test's socket sends as such a client does.
        const int fd = connect_from("127.0.0.1", server->port());
        ASSERT_GE(fd, 0);
        int stalled = 0;
        for (int i = 0; i < kRequests; ++i) {
            const auto sent = steady_clock::now();
            ASSERT_EQ(send(fd, request.data(), c.second, MSG_NOSIGNAL), static_cast<ssize_t>(c.second));
            const std::size_t rest = request.size() - c.second;
            ASSERT_EQ(send(fd, request.data() + c.second, rest, MSG_NOSIGNAL), static_cast<ssize_t>(rest));
            const int status = read_answer(fd, 5s);
            ASSERT_TRUE(status == 201 || status == 204) << "request " << i << ": " << status;
            stalled += steady_clock::now() - sent >= kDelayedAck;
        }
        close(fd);
        // A busy machine may hold up a few; waiting for the acknowledgement stalls nearly all.
        EXPECT_LE(stalled, kRequests / 4);
    }
}

// A TCP relay to the test cluster's Unix socket that can turn into a database that never
// answers: relayed connections are cut and new ones are left unanswered in the listen queue.
class SilentDatabase {
public:
    explicit SilentDatabase(const std::string& url) {
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
        for (auto* option = options; option && option->keyword; ++option)
            if (option->val && std::string_view(option->keyword) == "host") socket_dir_ = option->val;
        PQconninfoFree(options);
        for (const auto& entry : fs::directory_iterator(socket_dir_)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".s.PGSQL.") && !name.ends_with(".lock")) socket_path_ = entry.path().string();
        }
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 64);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        relay_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ~SilentDatabase() {
        relay_.request_stop();
        relay_.join();
        for (auto [a, b] : pairs_) close(a), close(b);
        close(listener_);
    }
    int port() const { return port_; }
    void silence(bool on) { silent_ = on; }

private:
    void run(std::stop_token stop) {
        char buffer[64 * 1024];
        while (!stop.stop_requested()) {
            if (silent_) {
                for (auto [a, b] : pairs_) close(a), close(b);
                pairs_.clear();
                std::this_thread::sleep_for(20ms);
                continue;
            }
            std::vector<pollfd> waiting{{listener_, POLLIN, 0}};
            for (auto [a, b] : pairs_) waiting.push_back({a, POLLIN, 0}), waiting.push_back({b, POLLIN, 0});
            if (poll(waiting.data(), waiting.size(), 20) <= 0) continue;
            if (waiting[0].revents & POLLIN) {
                const int client = accept(listener_, nullptr, nullptr);
                const int upstream = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path_.c_str());
                if (connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                    pairs_.emplace_back(client, upstream);
                else
                    close(client), close(upstream);
            }
            std::vector<std::pair<int, int>> kept;
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                auto [a, b] = pairs_[i];
                bool open = true;
                for (auto [from, to, revents] : {std::tuple{a, b, waiting[1 + 2 * i].revents},
                                                 std::tuple{b, a, waiting[2 + 2 * i].revents}}) {
                    if (!open || !(revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const ssize_t n = recv(from, buffer, sizeof buffer, 0);
                    open = n > 0 && send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
                }
                if (open) kept.emplace_back(a, b);
                else close(a), close(b);
            }
            pairs_ = kept;
        }
    }

    std::string socket_dir_;
    std::string socket_path_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> silent_{false};
    std::vector<std::pair<int, int>> pairs_;
    std::jthread relay_;
};

TEST_P(InstancesTest, ADatabaseThatStopsAnsweringGets503AndLeavesTheOffersAnswering) {
    SilentDatabase database(database_url_);
    const std::string via_relay = "postgresql://postgres@127.0.0.1:" + std::to_string(database.port()) + "/" + database_;
    ServerProcess server({"--database", via_relay, "--listen", "127.0.0.1:0", "--threads", "2"});
    ASSERT_TRUE(server.started());
    auto cli = client(server);
    ASSERT_EQ(put_feed(cli, kToken, kKey, fixture_feed())->status, 201);

    database.silence(true);
    const auto silenced = steady_clock::now();
    // More feed requests than request threads and connections.
    std::vector<std::future<RawAnswer>> feeds;
    for (int i = 0; i < 4; ++i)
        feeds.push_back(std::async(std::launch::async, [&] { return raw_get(server.port(), feed_path(kToken)); }));
    std::this_thread::sleep_for(200ms);
    for (const char* path : {"/api/apps/remdex/update/linux/x86_64/1.0.0", "/politique-confidentialite"}) {
        const auto asked = steady_clock::now();
        const RawAnswer answer = raw_get(server.port(), path);
        EXPECT_TRUE(answer.status == 204 || answer.status == 200) << path << ": " << answer.status;
        EXPECT_LT(steady_clock::now() - asked, 1s) << path << " waited for the database";
    }
    for (auto& feed : feeds) {
        ASSERT_EQ(feed.wait_until(silenced + 30s), std::future_status::ready) << "a feed request waits without end";
        const RawAnswer answer = feed.get();
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(answer.header("Retry-After"), "30");
    }

    database.silence(false);
    bool back = false;
    for (int attempt = 0; attempt < 20 && !back; ++attempt) {
        back = raw_get(server.port(), feed_path(kToken)).status == 200;
        if (!back) std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(back) << "the feeds did not come back with the database";
}

TEST_P(InstancesTest, TheETagMigrationReadsFeedsAFewAtATime) {
    // The first schema with 48 feeds of 4 MiB: 192 MiB of text, more than the server may hold.
    auto made = pg_query(database_url_,
        "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);"
        "CREATE TABLE feeds (token TEXT PRIMARY KEY, key_hash BYTEA NOT NULL, body BYTEA NOT NULL,"
        " created_at BIGINT NOT NULL, updated_at BIGINT NOT NULL);"
        "CREATE TABLE reviews (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, received_at BIGINT NOT NULL,"
        " kind TEXT NOT NULL, rating INTEGER NOT NULL, comment TEXT NOT NULL, publish INTEGER NOT NULL,"
        " name TEXT NOT NULL, email TEXT NOT NULL, locale TEXT NOT NULL, platform TEXT NOT NULL,"
        " version TEXT NOT NULL, device_id TEXT NOT NULL);"
        "INSERT INTO feeds SELECT md5(n::text), '\\x00'::bytea,"
        " convert_to('BEGIN:VCALENDAR' || n || repeat('x', 4194000), 'UTF8'), 1796000000, 1796000000"
        " FROM generate_series(1, 48) AS n;");
    ASSERT_TRUE(made) << made.error();
    const std::string limited = "ulimit -d 131072; exec \"$0\" \"$@\"";
    remdex::testing::ListeningProcess server({"/bin/sh", "-c", limited, REMDEX_SERVER_BINARY, "--database",
                                              database_url_, "--listen", "127.0.0.1:0", "--threads", "1",
                                              "--clock-file", clock_file_.string()},
                                             std::regex("^listening on (.*)$"));
    EXPECT_FALSE(server.match(1).empty()) << "the migration did not fit in 128 MiB";
    EXPECT_EQ(query("SELECT count(*) FROM feeds WHERE etag = ''"), Rows{{"0"}});
    EXPECT_EQ(query("SELECT version FROM schema_version"), Rows{{"2"}});
}

TEST_P(InstancesTest, AConnectionLeftInsideATransactionIsNotHandedOn) {
    ASSERT_TRUE(pg_query(database_url_, "CREATE TABLE left_open (n INTEGER)"));
    server::PgPool pool(database_url_, {}, 1);
    auto insert = [](server::PgConnection& db, const char* sql) -> std::expected<int, std::string> {
        if (auto done = db.exec(sql); !done) return std::unexpected(done.error());
        return 0;
    };
    // A store body that throws after its first write.
    EXPECT_THROW((void)pool.with_connection([&](server::PgConnection& db) {
        return server::in_transaction<int>(db, "BEGIN", [&]() -> std::expected<int, std::string> {
            (void)insert(db, "INSERT INTO left_open VALUES (1)");
            throw std::runtime_error("thrown by the body");
        });
    }), std::runtime_error);
    // A transaction opened and the connection given back as it is.
    {
        auto lease = pool.acquire();
        ASSERT_TRUE(lease) << lease.error();
        ASSERT_TRUE((*lease)->exec("BEGIN; INSERT INTO left_open VALUES (2)"));
    }
    // The next request's transaction commits its own write and nothing else.
    auto next = pool.with_connection([&](server::PgConnection& db) {
        return server::in_transaction<int>(db, "BEGIN", [&] { return insert(db, "INSERT INTO left_open VALUES (3)"); });
    });
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(query("SELECT n FROM left_open ORDER BY n"), Rows{{"3"}});
}

TEST(ServerDatabaseAddress, IsNeverPrinted) {
    TempDir dir;
    const std::vector<std::string> addresses = {
        "postgresql://remdex:Secret-pw-1@127.0.0.1:1/remdex",
        "postgresql://remdex:%zzSecret-pw-2@127.0.0.1:1/remdex",
        "postgresql://remdex@127.0.0.1:1/remdex?password=Secret-pw-3&port=abc",
        "postgresql://remdex:Secret-pw-4@[::1/remdex",
        "mysql://remdex:Secret-pw-5@127.0.0.1/remdex",
        // A "?" within the password, which libpq takes as part of it.
        "postgresql://remdex:Secret?pw-6@127.0.0.1:1/remdex",
        // The keyword percent-encoded: libpq decodes it to "password".
        "postgresql://remdex@127.0.0.1:1/remdex?pass%77ord=Secret-pw-7",
        // A mistake libpq reports by quoting the address.
        "postgresql://remdex:Secret-pw-8@127.0.0.1:1/remdex?sslmode=%zz",
        // From the environment only.
        "postgresql://remdex@127.0.0.1:1/remdex?connect_timeout=2",
    };
    // libpq reads a password from PGPASSWORD when the address has none.
    setenv("PGPASSWORD", "Secret-pw-9", 1);
    for (const auto& address : addresses) {
        const fs::path output = dir.path() / "output";
        const std::string command = std::string("'") + REMDEX_SERVER_BINARY + "' --database '" + address +
                                    "' --listen 127.0.0.1:0 > '" + output.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_NE(status, 0) << address;
        const std::string printed = read_file(output);
        EXPECT_FALSE(printed.empty()) << address;
        EXPECT_EQ(printed.find("Secret"), std::string::npos) << printed;
    }
    unsetenv("PGPASSWORD");
}

INSTANTIATE_TEST_SUITE_P(Server, ServerTest, ::testing::Values(StoreKind::sqlite, StoreKind::postgresql), store_name);
// Update offers and packages do not touch the store.
INSTANTIATE_TEST_SUITE_P(Server, UpdateTest, ::testing::Values(StoreKind::sqlite), store_name);
// How requests reach the routes does not depend on the store.
INSTANTIATE_TEST_SUITE_P(Server, FrontTest, ::testing::Values(StoreKind::sqlite), store_name);
INSTANTIATE_TEST_SUITE_P(Server, InstancesTest, ::testing::Values(StoreKind::postgresql), store_name);

}  // namespace
