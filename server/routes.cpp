#include "server/routes.h"

#include <httplib.h>

#include <charconv>
#include <fstream>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "server/http_cache.h"
#include "server/pages.h"
#include "server/releases.h"
#include "server/store.h"

namespace server {

namespace {

constexpr const char* kCalendarType = "text/calendar; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kJsonType = "application/json";
constexpr std::string_view kCalendarStart = "BEGIN:VCALENDAR";
// A phone polls every few hours; a cache may answer for five minutes, then asks
// again with the ETag. Private: the address is the only secret guarding the text.
constexpr const char* kFeedCaching = "private, max-age=300";
// The phone page turns into "not found" as soon as its feed is removed: any
// cache must ask first (a 304 when nothing changed).
constexpr const char* kPhonePageCaching = "private, no-cache";
// The privacy page changes only with a new server version.
constexpr const char* kPrivacyPageCaching = "public, max-age=86400";
// Seconds before asking again when the database cannot be reached.
constexpr const char* kRetryAfter = "30";

void plain(httplib::Response& res, int status, std::string_view text) {
    res.status = status;
    res.set_content(std::string(text) + "\n", kTextType);
}

void internal_error(httplib::Response& res, std::string_view what, const std::string& error) {
    std::cerr << "remdex-server: " << what << ": " << error << std::endl;
    if (is_unavailable(error)) {
        res.set_header("Retry-After", kRetryAfter);
        return plain(res, 503, "database unavailable");
    }
    plain(res, 500, "internal error");
}

void page_headers(httplib::Response& res) {
    // The pages carry no script and load nothing; the phone page's address holds
    // the feed token, so it must not leak through the referrer.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; "
                   "frame-ancestors 'none'");
    res.set_header("Referrer-Policy", "no-referrer");
}

void html(httplib::Response& res, int status, std::string body) {
    res.status = status;
    page_headers(res);
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(body), kHtmlType);
}

std::optional<std::string_view> header(const httplib::Request& req, const char* name) {
    auto it = req.headers.find(name);
    if (it == req.headers.end()) return std::nullopt;
    return std::string_view(it->second);
}

std::string entity_tag(std::string_view etag) { return "\"" + std::string(etag) + "\""; }

void set_validators(httplib::Response& res, const std::string& etag, std::optional<std::int64_t> last_modified,
                    const char* caching) {
    res.set_header("ETag", etag);
    if (last_modified) res.set_header("Last-Modified", http_date(*last_modified));
    res.set_header("Cache-Control", caching);
}

bool client_holds(const httplib::Request& req, const std::string& etag, std::optional<std::int64_t> last_modified) {
    return not_modified(header(req, "If-None-Match"), header(req, "If-Modified-Since"), etag, last_modified);
}

// A page whose validator is its own content: same text, same ETag on every instance.
void cached_html(const httplib::Request& req, httplib::Response& res, std::string body, const char* caching) {
    page_headers(res);
    const std::string etag = entity_tag(content_etag(body));
    set_validators(res, etag, std::nullopt, caching);
    if (client_holds(req, etag, std::nullopt)) {
        res.status = 304;
        return;
    }
    res.status = 200;
    res.set_content(std::move(body), kHtmlType);
}

// The write key from the request: nothing when absent, an error text when malformed.
enum class KeyCheck { ok, missing, malformed };
KeyCheck read_key(const httplib::Request& req, std::string& key) {
    if (!req.has_header("X-Calendar-Key")) return KeyCheck::missing;
    key = req.get_header_value("X-Calendar-Key");
    return is_valid_key(key) ? KeyCheck::ok : KeyCheck::malformed;
}

bool refuse_bad_key(KeyCheck check, httplib::Response& res) {
    if (check == KeyCheck::missing) {
        plain(res, 403, "missing X-Calendar-Key");
        return true;
    }
    if (check == KeyCheck::malformed) {
        plain(res, 400, "malformed X-Calendar-Key");
        return true;
    }
    return false;
}

void update_offer(const RouteContext& ctx, const httplib::Request& req, httplib::Response& res) {
    const std::string segment = req.matches[1];
    const std::string arch = req.matches[2];
    const std::string running_text = req.matches[3];
    if (!is_valid_segment(segment)) return plain(res, 404, "unknown platform");
    if (!is_valid_arch(arch)) return plain(res, 400, "malformed architecture");
    const auto running = parse_version(running_text);
    if (!running) return plain(res, 400, "malformed version");

    res.set_header("Cache-Control", "no-store");
    const auto offer = ctx.offers.newest(segment, arch);
    if (!offer || offer->version <= *running) {
        res.status = 204;
        return;
    }
    res.status = 200;
    res.set_content(offer->manifest, kJsonType);
}

void download(const RouteContext& ctx, const httplib::Request& req, httplib::Response& res) {
    const auto release = find_release(ctx.releases, std::string(req.matches[1]), std::string(req.matches[2]),
                                      std::string(req.matches[3]), std::string(req.matches[4]));
    if (!release) return plain(res, 404, "no such package");
    auto file = std::make_shared<std::ifstream>(release->package, std::ios::binary);
    std::error_code ec;
    const auto size = std::filesystem::file_size(release->package, ec);
    if (!*file || ec) return plain(res, 404, "no such package");

    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=\"" + release->file_name + "\"");
    res.set_content_provider(
        static_cast<std::size_t>(size), "application/octet-stream",
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            file->clear();
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
            const auto got = file->gcount();
            if (got <= 0) return false;
            return sink.write(buffer, static_cast<std::size_t>(got));
        });
}

// Reads the body up to `limit` octets; false when it is longer. cpp-httplib
// caps (and drains) bodies sent with a Content-Length at the server-wide limit,
// but reads chunked ones without end: those stop at `limit`.
bool read_capped(const httplib::Request& req, const httplib::ContentReader& content_reader, std::size_t limit,
                 std::string& body, bool& complete) {
    std::size_t declared = 0;
    const bool has_length = req.has_header("Content-Length");
    if (has_length) {
        const std::string text = req.get_header_value("Content-Length");
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), declared);
        if (ec != std::errc()) declared = SIZE_MAX;
    }
    bool too_large = has_length && declared > limit;
    complete = content_reader([&](const char* data, std::size_t length) {
        if (too_large) return has_length;  // drain a declared body so the client reads the answer
        if (body.size() + length > limit) {
            too_large = true;
            body.clear();
            return has_length;
        }
        body.append(data, length);
        return true;
    });
    return !too_large;
}

void close_after(httplib::Response& res) { res.set_header("Connection", "close"); }

void publish(const RouteContext& ctx, const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader& content_reader) {
    const std::string token = req.matches[1];
    if (!is_valid_token(token)) {
        close_after(res);
        return plain(res, 400, "malformed token");
    }
    std::string key;
    if (refuse_bad_key(read_key(req, key), res)) return close_after(res);
    std::string body;
    bool complete = false;
    if (!read_capped(req, content_reader, kMaxFeedBytes, body, complete)) {
        close_after(res);
        return plain(res, 413, "body larger than 4 MiB");
    }
    if (!complete) return plain(res, 400, "incomplete body");
    if (!std::string_view(body).starts_with(kCalendarStart)) return plain(res, 400, "not an iCalendar document");

    const auto outcome = ctx.feeds.put(token, key, body, ctx.clock.now());
    if (!outcome) return internal_error(res, "publish", outcome.error());
    switch (*outcome) {
        case PutOutcome::created: return plain(res, 201, "created");
        case PutOutcome::updated: res.status = 204; return;
        case PutOutcome::wrong_key: return plain(res, 403, "wrong X-Calendar-Key");
    }
}

void unpublish(const RouteContext& ctx, const httplib::Request& req, httplib::Response& res) {
    const std::string token = req.matches[1];
    if (!is_valid_token(token)) return plain(res, 400, "malformed token");
    std::string key;
    if (refuse_bad_key(read_key(req, key), res)) return;

    const auto outcome = ctx.feeds.remove(token, key, ctx.clock.now());
    if (!outcome) return internal_error(res, "remove", outcome.error());
    switch (*outcome) {
        case RemoveOutcome::removed: res.status = 204; return;
        case RemoveOutcome::not_found: return plain(res, 404, "no such calendar");
        case RemoveOutcome::wrong_key: return plain(res, 403, "wrong X-Calendar-Key");
    }
}

void subscribe(const RouteContext& ctx, const httplib::Request& req, httplib::Response& res) {
    const std::string token = req.matches[1];
    if (!is_valid_token(token)) return plain(res, 400, "malformed token");
    const auto now = ctx.clock.now();
    // A conditional poll reads the version alone; the text only when it is needed.
    if (req.has_header("If-None-Match") || req.has_header("If-Modified-Since")) {
        const auto version = ctx.feeds.version(token, now);
        if (!version) return internal_error(res, "subscribe", version.error());
        if (!*version) return plain(res, 404, "no such calendar");
        const std::string etag = entity_tag((*version)->etag);
        if (client_holds(req, etag, (*version)->updated_at)) {
            set_validators(res, etag, (*version)->updated_at, kFeedCaching);
            res.status = 304;
            return;
        }
    }
    auto document = ctx.feeds.get(token, now);
    if (!document) return internal_error(res, "subscribe", document.error());
    if (!*document) return plain(res, 404, "no such calendar");
    // Headers of the version read with the text, which may be newer than the one compared above.
    const FeedVersion& version = (*document)->version;
    set_validators(res, entity_tag(version.etag), version.updated_at, kFeedCaching);
    res.status = 200;
    res.set_content(std::move((*document)->body), kCalendarType);
}

void phone(const RouteContext& ctx, const httplib::Request& req, httplib::Response& res) {
    const std::string token = req.matches[1];
    const Lang lang = parse_lang(req.get_param_value("lang"));
    if (!is_valid_token(token)) return html(res, 404, phone_not_found_page(lang, ctx.public_url));
    const auto found = ctx.feeds.version(token, ctx.clock.now());
    if (!found) return internal_error(res, "phone page", found.error());
    if (!*found) return html(res, 404, phone_not_found_page(lang, ctx.public_url));
    cached_html(req, res, phone_page(lang, feed_addresses(ctx.public_url, token), ctx.public_url), kPhonePageCaching);
}

// The feedback dialog posts from the program's own page, another origin.
void allow_any_origin(httplib::Response& res) { res.set_header("Access-Control-Allow-Origin", "*"); }

// The body is read here rather than by the library, whose own cap for form
// bodies (8 KiB) is below what a full-length comment in non-Latin script takes.
void review(const RouteContext& ctx, const httplib::Request& req, httplib::Response& res,
            const httplib::ContentReader& content_reader) {
    allow_any_origin(res);
    auto error = [&](int status, const std::string& text) {
        res.status = status;
        // The text may quote a field name of the request, which need not be UTF-8.
        res.set_content(nlohmann::json{{"error", text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                        kJsonType);
    };
    if (!req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
        close_after(res);
        return error(415, "expected application/x-www-form-urlencoded");
    }
    std::string body;
    bool complete = false;
    if (!read_capped(req, content_reader, kMaxReviewBytes, body, complete)) {
        close_after(res);
        return error(413, "body larger than 16 KiB");
    }
    if (!complete) return error(400, "incomplete body");
    auto parsed = parse_review_form(body);
    if (!parsed) return error(400, parsed.error());
    if (auto stored = ctx.reviews.add(*parsed, ctx.clock.now()); !stored)
        return internal_error(res, "review", stored.error());
    res.status = 201;
    res.set_content(R"({"ok":true})", kJsonType);
}

}  // namespace

bool uses_store(std::string_view path) {
    return path.starts_with("/api/apps/remdex/calendar/") || path.starts_with("/agenda/") ||
           path == "/api/licence/reviews";
}

void install_routes(httplib::Server& server, const RouteContext& ctx) {
    server.set_payload_max_length(kMaxFeedBytes);
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"}});

    server.Get(R"(/api/apps/remdex/update/([^/]+)/([^/]+)/([^/]+))",
               [&ctx](const httplib::Request& req, httplib::Response& res) { update_offer(ctx, req, res); });
    server.Get(R"(/api/apps/remdex/download/([^/]+)/([^/]+)/([^/]+)/([^/]+))",
               [&ctx](const httplib::Request& req, httplib::Response& res) { download(ctx, req, res); });
    server.Put(R"(/api/apps/remdex/calendar/([^/]*))", [&ctx](const httplib::Request& req, httplib::Response& res,
                                                             const httplib::ContentReader& reader) {
        publish(ctx, req, res, reader);
    });
    server.Delete(R"(/api/apps/remdex/calendar/([^/]*))",
                  [&ctx](const httplib::Request& req, httplib::Response& res) { unpublish(ctx, req, res); });
    server.Get(R"(/api/apps/remdex/calendar/([^/]*)\.ics)",
               [&ctx](const httplib::Request& req, httplib::Response& res) { subscribe(ctx, req, res); });
    server.Get(R"(/agenda/([^/]*))",
               [&ctx](const httplib::Request& req, httplib::Response& res) { phone(ctx, req, res); });
    server.Get("/politique-confidentialite", [](const httplib::Request& req, httplib::Response& res) {
        static const std::string page = privacy_page();
        cached_html(req, res, page, kPrivacyPageCaching);
    });
    server.Post("/api/licence/reviews", [&ctx](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& reader) { review(ctx, req, res, reader); });
    server.Options("/api/licence/reviews", [](const httplib::Request&, httplib::Response& res) {
        allow_any_origin(res);
        res.set_header("Access-Control-Allow-Methods", "POST, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Content-Type");
        res.set_header("Access-Control-Max-Age", "86400");
        res.status = 204;
    });

    // Only the two routes above read their bodies themselves, within their caps;
    // elsewhere a chunked body would be read whole, whatever its size.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        const bool own_reader = (req.method == "PUT" && req.path.starts_with("/api/apps/remdex/calendar/")) ||
                                (req.method == "POST" && req.path == "/api/licence/reviews");
        if (own_reader || req.get_header_value("Transfer-Encoding").find("chunked") == std::string::npos)
            return httplib::Server::HandlerResponse::Unhandled;
        close_after(res);
        plain(res, 411, "length required");
        return httplib::Server::HandlerResponse::Handled;
    });

    // The library gives every answer without a body "Content-Length: 0". On a
    // 304 that would be wrong (a cache could take it for the length of the text
    // it keeps), and the true length makes some clients wait for a body: none.
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 304) res.headers.erase("Content-Length");
    });

    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/api/licence/reviews") allow_any_origin(res);
        if (!res.body.empty()) return;
        switch (res.status) {
            case 404: return plain(res, 404, "not found");
            case 413: return plain(res, 413, "body too large");
            case 414: return plain(res, 414, "address too long");
            default: return plain(res, res.status, "error " + std::to_string(res.status));
        }
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        std::string what = "unknown exception";
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        internal_error(res, "request", what);
    });
}

}  // namespace server
