/*
 * Decodes submitted forms, checks text and escapes it for output. parse_form splits the raw body
 * first and decodes each piece with form_decode afterwards. The other functions stand alone and
 * work byte by byte, with no shared state; decoding does not check UTF-8, so a caller that needs
 * valid text must ask is_valid_utf8 itself.
 */
#include "server/text.h"

#include <sodium.h>

#include <vector>

namespace server {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::expected<std::string, std::string> form_decode(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the part: in "%41" at i = 0 the last index is 2 and
            // passes, while "%4" is refused.
            if (i + 2 >= part.size()) return std::unexpected("bad % escape");
            const int high = hex_value(part[i + 1]);
            const int low = hex_value(part[i + 2]);
            if (high < 0 || low < 0) return std::unexpected("bad % escape");
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::expected<std::map<std::string, std::string, std::less<>>, std::string> parse_form(std::string_view body) {
    std::map<std::string, std::string, std::less<>> fields;
    std::size_t start = 0;
    // The bound is inclusive so that an empty body or a trailing "&" ends in one empty pair, which
    // is skipped.
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string_view pair = body.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        // Splitting comes before decoding, so an encoded %26 or %3D stays part of the text. Only
        // the first "=" separates: "a=b=c" gives the name "a" and the value "b=c".
        auto name = form_decode(pair.substr(0, equals));
        if (!name) return std::unexpected(name.error());
        // Without "=" the value is empty; npos + 1 would wrap to 0 and take the whole pair as the
        // value.
        auto value = form_decode(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1));
        if (!value) return std::unexpected(*name + ": " + value.error());
        // Names are compared after decoding, so "a" and "%61" count as the same field.
        if (!fields.emplace(std::move(*name), std::move(*value)).second)
            return std::unexpected("field given twice");
    }
    return fields;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            // A continuation byte with no lead byte before it, or a byte from 0xF8 up, cannot
            // start a character.
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: C3 A9 starts as 3, then 3 * 64 + 0x29 gives 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // C0 AF decodes to 0x2F, below the 0x80 that a two-byte form must reach, so it is refused.
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

bool has_control_chars(std::string_view text, bool multiline) {
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for controls without
        // this cast.
        const auto u = static_cast<unsigned char>(c);
        if (multiline && (c == '\n' || c == '\r' || c == '\t')) continue;
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // One pass over the input, so the "&" of an entity just written is not escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        }
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::vector<char> buffer(size);
    sodium_bin2base64(buffer.data(), buffer.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes the terminating zero, and the string is built up to it: 3 bytes
    // need a buffer of 5 and give 4 characters.
    return std::string(buffer.data());
}

}  // namespace server
