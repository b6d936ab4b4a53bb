#include "server/database_url.h"

#include <vector>

namespace server {

namespace {

struct Span {
    std::size_t begin;
    std::size_t end;
};

// Where passwords sit in the address: "scheme://user:PASSWORD@host" and any
// "password=VALUE" query parameter.
std::vector<Span> password_spans(std::string_view url) {
    std::vector<Span> spans;
    const auto scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        const auto authority_begin = scheme + 3;
        const auto authority_end = url.find_first_of("/?", authority_begin);
        const std::string_view authority =
            url.substr(authority_begin, authority_end == std::string_view::npos ? std::string_view::npos
                                                                                : authority_end - authority_begin);
        const auto at = authority.rfind('@');
        if (at != std::string_view::npos) {
            const auto colon = authority.substr(0, at).find(':');
            if (colon != std::string_view::npos)
                spans.push_back({authority_begin + colon + 1, authority_begin + at});
        }
    }
    const auto query = url.find('?');
    if (query != std::string_view::npos) {
        std::size_t pos = query + 1;
        while (pos <= url.size()) {
            auto end = url.find('&', pos);
            if (end == std::string_view::npos) end = url.size();
            const std::string_view pair = url.substr(pos, end - pos);
            if (pair.starts_with("password=")) spans.push_back({pos + 9, end});
            pos = end + 1;
        }
    }
    return spans;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void replace_all(std::string& text, const std::string& secret) {
    if (secret.empty()) return;
    for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3))
        text.replace(pos, secret.size(), "***");
}

}  // namespace

bool is_postgres_url(std::string_view url) {
    return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

std::string masked_url(std::string_view url) {
    std::string out;
    std::size_t copied = 0;
    for (const auto& span : password_spans(url)) {
        out.append(url.substr(copied, span.begin - copied));
        out += "***";
        copied = span.end;
    }
    out.append(url.substr(copied));
    return out;
}

std::string redact_password(std::string message, std::string_view url) {
    for (const auto& span : password_spans(url)) {
        const std::string_view raw = url.substr(span.begin, span.end - span.begin);
        replace_all(message, std::string(raw));
        replace_all(message, percent_decode(raw));
    }
    return message;
}

}  // namespace server
