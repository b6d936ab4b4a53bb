#include "core/subscriptions/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <memory>

#include "core/lib/encoding.h"
#include "core/net/http_client.h"

namespace remdex {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct Address {
    std::string scheme;  // http or https
    std::string rest;    // after "://", without user information
    std::optional<std::string> user, password;
};

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            int value = 0;
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<Address> split(std::string_view address) {
    auto trimmed = address;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
    auto colon = trimmed.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    Address parts;
    parts.scheme = lower(trimmed.substr(0, colon));
    std::string_view rest = trimmed.substr(colon + 3);
    for (char c : rest)
        if (static_cast<unsigned char>(c) <= ' ') return std::nullopt;
    auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        auto split_at = info.find(':');
        parts.user = percent_decoded(info.substr(0, split_at));
        if (split_at != std::string_view::npos) parts.password = percent_decoded(info.substr(split_at + 1));
        rest.remove_prefix(at + 1);
        authority.remove_prefix(at + 1);
    }
    if (authority.empty() || authority.front() == ':') return std::nullopt;
    parts.rest = std::string(rest);
    return parts;
}

bool valid_host(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return false;
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return false;
    bool ok = *host != '\0';
    curl_free(host);
    return ok;
}

std::optional<std::chrono::seconds> retry_after_of(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    std::int64_t seconds = 0;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), seconds);
    if (error == std::errc() && end == value->data() + value->size()) return std::chrono::seconds(std::max<std::int64_t>(seconds, 0));
    std::time_t at = curl_getdate(value->c_str(), nullptr);
    if (at < 0) return std::nullopt;
    return std::chrono::seconds(std::max<std::int64_t>(at - std::time(nullptr), 0));
}

std::optional<std::string> header(const HttpResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers)
        if (key == name) return value;
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> addresses_to_read(std::string_view address) {
    auto parts = split(address);
    if (!parts) return std::unexpected(std::string(invalid_address_message));
    std::vector<std::string> schemes;
    if (parts->scheme == "webcal" || parts->scheme == "webcals")
        schemes = {"https", "http"};
    else if (parts->scheme == "http" || parts->scheme == "https")
        schemes = {parts->scheme};
    else
        return std::unexpected(std::string(invalid_address_message));
    std::vector<std::string> list;
    for (const auto& scheme : schemes) {
        std::string url = scheme + "://" + parts->rest;
        if (!valid_host(url)) return std::unexpected(std::string(invalid_address_message));
        list.push_back(url);
    }
    return list;
}

std::string address_for_log(std::string_view address) {
    auto parts = split(address);
    if (!parts) return "(adresse illisible)";
    std::string rest = parts->rest.substr(0, parts->rest.find_first_of("?#"));
    return parts->scheme + "://" + (parts->user ? "…@" : "") + rest;
}

std::expected<Fetched, FetchFailure> fetch_calendar(const HttpClient& client, const std::string& address,
                                                    const std::optional<std::string>& etag,
                                                    const std::optional<std::string>& last_modified) {
    auto addresses = addresses_to_read(address);
    if (!addresses) return std::unexpected(FetchFailure{addresses.error(), std::nullopt});
    auto parts = split(address);
    FetchFailure last_failure{invalid_address_message, std::nullopt};
    for (const auto& url : *addresses) {
        HttpRequest request;
        request.url = url;
        request.plain_http_anywhere = true;
        request.time_limit = std::chrono::seconds(60);
        // The password goes in a header, which the client gives to the first origin only.
        if (parts->user) {
            std::string pair = *parts->user + ":" + parts->password.value_or("");
            request.headers.emplace_back(
                "Authorization",
                "Basic " + encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size())));
        }
        if (etag) request.headers.emplace_back("If-None-Match", *etag);
        if (last_modified) request.headers.emplace_back("If-Modified-Since", *last_modified);
        std::string body;
        bool too_big = false;
        request.on_data = [&](std::string_view chunk) {
            if (body.size() + chunk.size() > largest_calendar) {
                too_big = true;
                return false;
            }
            body.append(chunk);
            return true;
        };
        auto answer = client.send(request);
        if (too_big) return std::unexpected(FetchFailure{too_big_message, std::nullopt});
        if (!answer) {
            const auto& failure = answer.error();
            if (failure.kind == HttpFailure::Kind::status)
                return std::unexpected(FetchFailure{server_answered_message(failure.status), retry_after_of(failure.retry_after)});
            if (failure.kind == HttpFailure::Kind::refused)
                last_failure = {invalid_address_message, std::nullopt};
            else
                last_failure = {failure.detail.empty() ? std::string(no_connection_message) : failure.detail, std::nullopt};
            continue;  // webcal: the next scheme
        }
        Fetched fetched;
        if (answer->status == 304) {
            fetched.unchanged = true;
        } else if (answer->status < 200 || answer->status >= 300) {
            return std::unexpected(FetchFailure{server_answered_message(answer->status), std::nullopt});
        }
        fetched.body = std::move(body);
        fetched.etag = header(*answer, "etag");
        fetched.last_modified = header(*answer, "last-modified");
        if (answer->permanent_url != url) fetched.moved_to = answer->permanent_url;
        return fetched;
    }
    return std::unexpected(last_failure);
}

}  // namespace remdex
