/*
 * Provides the steps of publishing a feed: drawing credentials, building addresses, deciding
 * whether unchanged content can wait, and sending or deleting through the shared HTTP client. None
 * of these functions takes the gate itself, so a caller holds a FeedGate around the whole sequence
 * that must not be crossed. The gates share one table for the process, with a queue per token.
 */
#include "core/calendar/publication.h"

#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <map>

#include <curl/curl.h>

#include "core/lib/encoding.h"
#include "core/net/http_client.h"

namespace remdex {
namespace {

constexpr const char* feed_path = "/api/apps/remdex/calendar/";
constexpr std::int64_t republish_after_seconds = 7 * 24 * 3600;

std::expected<std::string, std::string> random_hex(Database& db) {
    auto statement = db.cached("SELECT lower(hex(randomblob(16)))");
    if (!statement) return std::unexpected(statement.error());
    Statement& query = **statement;
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    std::string value = *row ? query.column_text(0) : std::string();
    // Lets the next call run the statement again and draw a new value instead of stepping past
    // this row.
    query.reset();
    return value;
}

// The token is stored where anyone with the interface can write it: encoded, it stays one path segment.
std::string encode_segment(const std::string& text) {
    // libcurl allocates the result, so curl_free must release it. A "/" in the token becomes "%2F"
    // and cannot add a path segment; a failed call gives an empty segment.
    std::unique_ptr<char, decltype(&curl_free)> escaped(curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())),
                                                        curl_free);
    return escaped ? std::string(escaped.get()) : std::string();
}

std::string write_url(const Config& config, const std::string& token) {
    return server_base_url(config) + feed_path + encode_segment(token);
}

// A full stamp (with its time) as seconds on a local time line; nothing for a bare date.
std::optional<std::chrono::sys_seconds> parse_local_stamp(const std::string& text) {
    LocalTime t;
    if (text.find('T') == std::string::npos || !parse_stamp(text, t)) return std::nullopt;
    // The local clock is counted as if it were UTC, so only the difference between two such values
    // has a meaning.
    return std::chrono::sys_days{date_of(t)} + std::chrono::hours{t.hour} + std::chrono::minutes{t.minute} +
           std::chrono::seconds{t.second};
}

// Per token in use, tickets in order of arrival: the gate passes them one by one, so a stop
// that came before an upload is done before it (and the upload then finds nothing to send).
struct Queue {
    // `next` is the ticket the next arrival takes, `serving` the one allowed through now; the
    // queue is idle when they are equal.
    std::uint64_t next = 0;
    std::uint64_t serving = 0;
};

// The mutex guards the map and the counters in it. All tokens share the one condition variable.
struct GateTable {
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, Queue> queues;
};

GateTable& gates() {
    static GateTable table;
    return table;
}

}  // namespace

std::expected<FeedCredentials, std::string> draw_feed_credentials(Database& db) {
    auto token = random_hex(db);
    if (!token) return std::unexpected(token.error());
    auto first = random_hex(db);
    if (!first) return std::unexpected(first.error());
    auto second = random_hex(db);
    if (!second) return std::unexpected(second.error());
    // The key is two draws of its own and shares nothing with the token, which appears in the
    // public address.
    return FeedCredentials{*token, *first + *second};
}

std::string feed_public_url(const Config& config, const std::string& token) { return write_url(config, token) + ".ics"; }

std::string feed_webcal_url(const std::string& public_url) {
    std::string webcal = public_url;
    for (std::size_t at = webcal.find("https://"); at != std::string::npos; at = webcal.find("https://", at)) {
        webcal.replace(at, 8, "webcal://");
        // Continues behind the 9 characters just written, one more than the 8 they replaced. An
        // address with plain http has no match and comes back unchanged.
        at += 9;
    }
    return webcal;
}

std::string feed_content_hash(std::string_view ics) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::size_t start = 0;
    while (start < ics.size()) {
        std::size_t end = ics.find('\n', start);
        std::size_t next = end == std::string_view::npos ? ics.size() : end + 1;
        std::string_view line = ics.substr(start, (end == std::string_view::npos ? ics.size() : end) - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // DTSTAMP holds the build time, so hashing it would make every build look changed. Testing
        // physical lines is enough: the property takes 8 + 16 = 24 octets and is never folded, and
        // a continuation line starts with a space.
        if (!line.starts_with("DTSTAMP:"))
            crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(line.data()), line.size());
        start = next;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return hex(digest);
}

bool feed_upload_skippable(const std::optional<std::string>& last_upload, const std::optional<std::string>& last_hash,
                           const std::string& hash, const LocalTime& now) {
    // A missing hash also differs from `hash`, so a feed with no recorded upload is sent.
    if (!last_upload || last_hash != hash) return false;
    auto then = parse_local_stamp(*last_upload);
    auto current = parse_local_stamp(format_stamp(now));
    // A stored stamp that is unreadable or has no time of day leads to an upload rather than a
    // skip.
    if (!then || !current) return false;
    // Exactly 604800 seconds still skips; one more uploads again.
    return (*current - *then).count() <= republish_after_seconds;
}

std::expected<void, std::string> put_feed(const Config& config, const FeedCredentials& feed, std::string document) {
    HttpRequest request;
    request.method = "PUT";
    request.url = write_url(config, feed.token);
    // The write key goes in a header because the address is the part given to readers.
    request.headers = {{"Content-Type", "text/calendar; charset=utf-8"}, {"X-Calendar-Key", feed.key}};
    request.body = std::move(document);
    auto answer = shared_http_client().send(request);
    if (!answer) return std::unexpected(answer.error().message());
    return {};
}

std::expected<void, std::string> delete_feed_on_server(const Config& config, const FeedCredentials& feed) {
    HttpRequest request;
    request.method = "DELETE";
    request.url = write_url(config, feed.token);
    request.headers = {{"X-Calendar-Key", feed.key}};
    auto answer = shared_http_client().send(request);
    // Any answer of the server, an error status included, means it heard us.
    if (!answer && answer.error().kind != HttpFailure::Kind::status)
        return std::unexpected(std::string(disable_offline_message));
    return {};
}

// Blocks until the earlier gates of this token are gone. The first takes ticket 0 while 0 is
// served and passes; the second takes 1 and waits for the first to be destroyed. A thread that
// already holds a gate must not ask for another of the same token, as it would wait for itself.
FeedGate::FeedGate(const std::string& token) : token_(token) {
    GateTable& table = gates();
    std::unique_lock lock(table.mutex);
    const std::uint64_t ticket = table.queues[token_].next++;
    table.released.wait(lock, [&] { return table.queues[token_].serving == ticket; });
}

FeedGate::~FeedGate() {
    GateTable& table = gates();
    {
        std::lock_guard lock(table.mutex);
        auto queue = table.queues.find(token_);
        // The entry is there, since this gate's own ticket kept it. It is erased once no ticket is
        // outstanding, so the table does not grow with old tokens: with two tickets taken, serving
        // 1 keeps it and serving 2 removes it.
        if (++queue->second.serving == queue->second.next) table.queues.erase(queue);
    }
    // Wakes every waiter, because the one that is next cannot be singled out among all tokens; the
    // others check their ticket and sleep again.
    table.released.notify_all();
}

}  // namespace remdex
