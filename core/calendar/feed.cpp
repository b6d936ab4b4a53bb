#include "core/calendar/feed.h"

#include <sodium.h>

#include <chrono>
#include <optional>

#include <curl/curl.h>

#include "core/calendar/ics.h"
#include "core/lib/encoding.h"
#include "core/db/settings.h"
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
    query.reset();
    return value;
}

// The token is a stored setting anyone with the interface can write: encoded, it stays one path segment.
std::string encode_segment(const std::string& text) {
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
    return std::chrono::sys_days{date_of(t)} + std::chrono::hours{t.hour} + std::chrono::minutes{t.minute} +
           std::chrono::seconds{t.second};
}

// Whether the last upload, read as a local date-time, is at most 7 days before now.
bool uploaded_within_week(const std::optional<std::string>& last, const LocalTime& now) {
    if (!last) return false;
    auto then = parse_local_stamp(*last);
    auto current = parse_local_stamp(format_stamp(now));
    if (!then || !current) return false;
    return (*current - *then).count() <= republish_after_seconds;
}

}  // namespace

std::string feed_content_hash(std::string_view ics) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::size_t start = 0;
    while (start < ics.size()) {
        std::size_t end = ics.find('\n', start);
        std::size_t next = end == std::string_view::npos ? ics.size() : end + 1;
        std::string_view line = ics.substr(start, (end == std::string_view::npos ? ics.size() : end) - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.starts_with("DTSTAMP:"))
            crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(line.data()), line.size());
        start = next;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return hex(digest);
}

nlohmann::ordered_json feed_status(Database& db, const Config& config) {
    auto token = get_setting(db, "cal_token");
    auto optional_text = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json status;
    status["enabled"] = token.has_value();
    if (token) {
        std::string url = write_url(config, *token) + ".ics";
        std::string webcal = url;
        for (std::size_t at = webcal.find("https://"); at != std::string::npos; at = webcal.find("https://", at)) {
            webcal.replace(at, 8, "webcal://");
            at += 9;
        }
        status["url"] = url;
        status["webcal"] = webcal;
    } else {
        status["url"] = nullptr;
        status["webcal"] = nullptr;
    }
    status["lastUpload"] = optional_text(get_setting(db, "cal_last_upload"));
    status["error"] = optional_text(get_setting(db, "cal_error"));
    return status;
}

std::expected<bool, std::string> upload_feed(AppState& state, bool force) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    Database& db = guard->db();
    auto token = get_setting(db, "cal_token");
    auto key = get_setting(db, "cal_key");
    if (!token || !key) return false;

    auto document = build_ics(db);
    if (!document) return std::unexpected(document.error());
    std::string hash = feed_content_hash(*document);
    if (!force && uploaded_within_week(get_setting(db, "cal_last_upload"), state.clock().now()) &&
        get_setting(db, "cal_hash") == hash)
        return false;
    guard->release();

    HttpRequest request;
    request.method = "PUT";
    request.url = write_url(state.config(), *token);
    request.headers = {{"Content-Type", "text/calendar; charset=utf-8"}, {"X-Calendar-Key", *key}};
    request.body = std::move(*document);
    auto answer = shared_http_client().send(request);

    auto again = state.lock_db();
    if (!answer) {
        std::string message = answer.error().message();
        if (again) (void)put_setting(again->db(), "cal_error", message);
        return std::unexpected(message);
    }
    if (!again) return std::unexpected(again.error());
    if (auto stored = put_setting(again->db(), "cal_hash", hash); !stored) return std::unexpected(stored.error());
    if (auto stored = put_setting(again->db(), "cal_last_upload", state.now_text()); !stored)
        return std::unexpected(stored.error());
    (void)delete_setting(again->db(), "cal_error");  // the next step is tried regardless
    return true;
}

std::expected<nlohmann::ordered_json, std::string> enable_feed(AppState& state) {
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        Database& db = guard->db();
        if (!get_setting(db, "cal_token")) {
            auto token = random_hex(db);
            if (!token) return std::unexpected(token.error());
            auto first = random_hex(db);
            if (!first) return std::unexpected(first.error());
            auto second = random_hex(db);
            if (!second) return std::unexpected(second.error());
            // The key first: a failure in between never leaves a token without its key.
            if (auto stored = put_setting(db, "cal_key", *first + *second); !stored)
                return std::unexpected(stored.error());
            if (auto stored = put_setting(db, "cal_token", *token); !stored) return std::unexpected(stored.error());
        }
    }
    auto uploaded = upload_feed(state, true);
    if (!uploaded) return std::unexpected(uploaded.error());
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    return feed_status(guard->db(), state.config());
}

std::expected<nlohmann::ordered_json, std::string> disable_feed(AppState& state) {
    std::optional<std::string> token, key;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        token = get_setting(guard->db(), "cal_token");
        key = get_setting(guard->db(), "cal_key");
    }
    if (token && key) {
        HttpRequest request;
        request.method = "DELETE";
        request.url = write_url(state.config(), *token);
        request.headers = {{"X-Calendar-Key", *key}};
        auto answer = shared_http_client().send(request);
        // Any answer of the server, an error status included, means it heard us.
        if (!answer && answer.error().kind != HttpFailure::Kind::status)
            return std::unexpected(std::string(disable_offline_message));
    }
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    for (const char* setting : {"cal_token", "cal_key", "cal_hash", "cal_last_upload", "cal_error"})
        (void)delete_setting(guard->db(), setting);
    return feed_status(guard->db(), state.config());
}

}  // namespace remdex
