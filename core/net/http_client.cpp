#include "core/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/lib/app_state.h"

namespace remdex {
namespace {

// Reached from split_url as well as from the client's constructor, because url_allowed may run
// before a client exists. Concurrent first callers wait until the one initialisation has finished.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using UrlPtr = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        // A failed append returns null and leaves the old list intact, so the old pointer is kept
        // for the destructor to free.
        if (auto* grown = curl_slist_append(list, line.c_str())) list = grown;
    }
};

std::string lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char may hold.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    // The string libcurl hands out belongs to the caller, so it is copied and then released with
    // curl_free.
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

struct UrlParts {
    std::string scheme, host, port;
};

std::optional<UrlParts> split_url(std::string_view text) {
    global_init();
    UrlPtr url(curl_url(), curl_url_cleanup);
    if (!url) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    auto host = url_part(url.get(), CURLUPART_HOST);
    auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host) return std::nullopt;
    return UrlParts{lower(*scheme), lower(*host), port.value_or("")};
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Transfer {
    CURL* curl = nullptr;
    const HttpRequest* request = nullptr;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::uint64_t received = 0;
    bool cancelled = false;
};

std::optional<std::uint64_t> announced_length(CURL* curl) {
    curl_off_t length = -1;
    // libcurl reports -1 when the answer gave no length, which becomes nullopt rather than a huge
    // unsigned number.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    long status = 0;
    // The status is known by the time body octets arrive. Returning length for a skipped chunk
    // counts it as consumed, so the transfer ends normally and send can still read the status and
    // the redirect target.
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    // Only a successful final answer is worth keeping: redirect pages and error pages are
    // never what the caller asked for (a download must not write an error page to disk).
    if (status >= 300) return length;
    const HttpRequest& request = *transfer.request;
    if (request.on_data) {
        if (!request.on_data(std::string_view(data, length))) {
            transfer.cancelled = true;
            return 0;  // anything but length makes libcurl stop
        }
    } else {
        transfer.body.append(data, length);
    }
    transfer.received += length;
    if (request.on_progress) request.on_progress(transfer.received, announced_length(transfer.curl));
    return length;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // A new status line (an interim answer before the final one) starts the list again.
    if (line.starts_with("HTTP/")) transfer.headers.clear();
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
        transfer.headers.emplace_back(lower(std::string(line.substr(0, colon))), std::string(value));
    }
    return size * count;
}

HttpFailure failure(HttpFailure::Kind kind, std::string detail, long status = 0) {
    return HttpFailure{kind, status, std::move(detail)};
}

}  // namespace

std::string server_answered_message(long status) { return "Le serveur a répondu " + std::to_string(status); }

std::string HttpFailure::message() const {
    return kind == Kind::status ? server_answered_message(status) : std::string(no_connection_message);
}

bool url_allowed(std::string_view url) {
    auto parts = split_url(url);
    if (!parts) return false;
    if (parts->scheme == "https") return true;
    if (parts->scheme != "http") return false;
    // libcurl keeps the brackets round an IPv6 host, hence "[::1]". Hosts are compared whole, so
    // "localhost.example" does not match.
    return parts->host == "127.0.0.1" || parts->host == "[::1]" || parts->host == "localhost";
}

std::string server_base_url(const Config& config) {
    std::string base = config.server_url;
    if (const char* replaced = std::getenv("REMDEX_SERVER_URL"); replaced && *replaced) base = replaced;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) { global_init(); }

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) const {
    using Kind = HttpFailure::Kind;
    using clock = std::chrono::steady_clock;

    char error_text[CURL_ERROR_SIZE] = {};  // outlives the handle that writes into it
    CurlPtr handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return std::unexpected(failure(Kind::transport, "curl_easy_init failed"));
    CURL* curl = handle.get();

    const auto started = clock::now();
    const auto origin = split_url(request.url);
    std::string url = request.url;
    std::string method = request.method;
    std::string permanent_url = request.url;
    bool permanent_so_far = true;
    bool with_body = method == "PUT" || method == "POST";

    // Redirects are followed here rather than by libcurl so that every hop passes the same
    // scheme rule, and the caller's headers (the calendar key) never reach another origin.
    for (long hop = 0;; ++hop) {
        auto parts = split_url(url);
        const bool plain_allowed = request.plain_http_anywhere && parts && parts->scheme == "http";
        if (!parts || !(plain_allowed || url_allowed(url)))
            return std::unexpected(failure(Kind::refused, "refused: " + url));
        const bool same_origin = origin && parts->scheme == origin->scheme && parts->host == origin->host &&
                                 parts->port == origin->port;

        curl_easy_reset(curl);
        error_text[0] = '\0';
        Transfer transfer{curl, &request};
        HeaderList headers;
        if (same_origin)
            for (const auto& [name, value] : request.headers) headers.add(name + ": " + value);
        headers.add("Expect:");  // no 100-continue round trip before a body

        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count() * 1000));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.read_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (options_.extra_ca_file) {
            // The bundle file is replaced; the system's hashed CA folder stays in use.
            curl_easy_setopt(curl, CURLOPT_CAINFO, options_.extra_ca_file->c_str());
        }
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

        if (request.time_limit.count() > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.time_limit -
                                                                              (clock::now() - started));
            if (left.count() <= 0) return std::unexpected(failure(Kind::transport, "time limit reached"));
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }

        if (method == "GET") {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
            if (with_body) {
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            }
        }

        CURLcode code = curl_easy_perform(curl);
        if (transfer.cancelled) return std::unexpected(failure(Kind::cancelled, "stopped by the receiver"));
        if (code != CURLE_OK) {
            std::string detail = error_text[0] ? error_text : curl_easy_strerror(code);
            return std::unexpected(failure(Kind::transport, std::move(detail)));
        }

        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (is_redirect(status) && location && *location) {
            if (hop >= options_.max_redirects)
                return std::unexpected(failure(Kind::transport, "more than " + std::to_string(options_.max_redirects) +
                                                                    " redirects"));
            url = location;
            permanent_so_far = permanent_so_far && (status == 301 || status == 308);
            if (permanent_so_far) permanent_url = url;
            // As browsers and libcurl do: 303 turns into GET, and so does a POST answered 301 or 302.
            if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
                method = "GET";
                with_body = false;
            }
            continue;
        }

        if (status >= 400) {
            auto refused = failure(Kind::status, "status " + std::to_string(status), status);
            for (const auto& [name, value] : transfer.headers)
                if (name == "retry-after") refused.retry_after = value;
            return std::unexpected(std::move(refused));
        }

        HttpResponse response;
        response.status = status;
        response.body = std::move(transfer.body);
        response.content_length = announced_length(curl);
        char* effective = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        response.effective_url = effective ? effective : url;
        response.permanent_url = permanent_url;
        response.headers = std::move(transfer.headers);
        return response;
    }
}

HttpClient& shared_http_client() {
    static HttpClient client(HttpOptions{.user_agent = std::string("Remdex/") + REMDEX_VERSION});
    return client;
}

}  // namespace remdex
