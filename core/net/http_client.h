#pragma once
// The one HTTP client of the process (libcurl): the calendar feed and the updates talk to
// the maker's server through it. HTTPS with certificate verification; plain http only to
// this computer (127.0.0.1, ::1, localhost), for tests and self-hosting.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace remdex {

struct Config;

// The texts every caller shows for a failed request.
inline constexpr const char* no_connection_message = "Pas de connexion à Internet";
std::string server_answered_message(long status);  // "Le serveur a répondu " + status

struct HttpRequest {
    std::string method = "GET";  // GET, PUT, POST, DELETE
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent for PUT and POST
    // Limit on the whole exchange, redirects included; zero means none (the per-read limit still applies).
    std::chrono::milliseconds time_limit{0};
    // Streaming: when set, the body of a successful answer (status below 300) goes here chunk
    // by chunk instead of into HttpResponse::body; returning false stops the transfer.
    std::function<bool(std::string_view chunk)> on_data;
    // After each chunk of a successful answer: octets received so far and the announced
    // total (Content-Length), when the server gave one.
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
    // Plain http to any host: for public calendars that others publish, which carry nothing of ours.
    bool plain_http_anywhere = false;
};

struct HttpResponse {
    long status = 0;
    std::string body;                            // empty when streamed
    std::optional<std::uint64_t> content_length;  // as announced by the final answer
    std::string effective_url;                   // after redirects
    // The address reached through permanent redirects (301, 308) alone from the first one.
    std::string permanent_url;
    std::vector<std::pair<std::string, std::string>> headers;  // of the final answer, names in lower case
};

struct HttpFailure {
    enum class Kind {
        transport,  // no connection, name resolution, TLS, time-out, too many redirects
        refused,    // plain http to a host other than this computer; nothing was sent
        cancelled,  // the streaming callback asked to stop
        status,     // the server answered 400 or more
    };
    Kind kind = Kind::transport;
    long status = 0;     // for Kind::status
    std::string detail;  // libcurl's own explanation, never shown to the user
    std::optional<std::string> retry_after;  // the server's Retry-After, for Kind::status
    // What the user reads: "Le serveur a répondu N" for a status, "Pas de connexion à Internet" otherwise.
    std::string message() const;
};

struct HttpOptions {
    std::string user_agent;
    std::chrono::seconds connect_timeout{10};
    // A transfer that receives nothing for this long fails (libcurl's low-speed limit of 1 octet/s).
    std::chrono::seconds read_timeout{30};
    long max_redirects = 5;
    // A CA certificate (PEM) trusted in addition to the system's. Tests give the CA of their
    // throwaway server certificate here; the program's own client never sets it.
    std::optional<std::filesystem::path> extra_ca_file;
};

class HttpClient {
public:
    explicit HttpClient(HttpOptions options);

    // Sends the request, following at most max_redirects redirects; every hop must pass
    // url_allowed. Answers of status 400 and more are failures of Kind::status.
    std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) const;

    const HttpOptions& options() const { return options_; }

private:
    HttpOptions options_;
};

// The process's client, created on first use with the running version as user agent
// ("Remdex/" + version) and the standard limits.
HttpClient& shared_http_client();

// https anywhere; http only to 127.0.0.1, ::1 or localhost; nothing else.
bool url_allowed(std::string_view url);

// Base URL of the maker's server: REMDEX_SERVER_URL when set and not empty, else the
// build's constant; without a trailing slash.
std::string server_base_url(const Config& config);

}  // namespace remdex
