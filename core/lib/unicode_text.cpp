/*
 * Walks UTF-8 text one code point at a time and trims, cuts or counts it without splitting a
 * sequence. The walking functions share one step length and tolerate broken input, treating a
 * stray octet as one character. The validity check stands apart with its own stricter decoder.
 * Functions that return a view point into the caller's text, which must outlive the result.
 */
#include "core/lib/unicode_text.h"

#include <cstdint>

namespace remdex {

// `pos` must lie inside the text. The top bits of the lead octet give the length, so 0xE2
// announces 3. A stray continuation octet, a sequence cut off by the end or a wrong follower gives
// 1, so callers always move forward.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (pos + length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
    return length;
}

namespace {

// Expects the length found by utf8_sequence_length and does not check the octets again. E2 80 89
// gives 0x2000 + 0 + 0x09, which is U+2009.
char32_t decode(std::string_view text, std::size_t pos, std::size_t length) {
    auto octet = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i])); };
    switch (length) {
        case 2: return ((octet(0) & 0x1F) << 6) | (octet(1) & 0x3F);
        case 3: return ((octet(0) & 0x0F) << 12) | ((octet(1) & 0x3F) << 6) | (octet(2) & 0x3F);
        case 4:
            return ((octet(0) & 0x07) << 18) | ((octet(1) & 0x3F) << 12) | ((octet(2) & 0x3F) << 6) | (octet(3) & 0x3F);
        default: return octet(0);
    }
}

// Includes the no-break spaces U+00A0 and U+202F; the zero-width space U+200B is not in the set.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last character that is not white space
    std::size_t pos = 0;
    bool seen = false;
    while (pos < text.size()) {
        std::size_t length = utf8_sequence_length(text, pos);
        // A lone octet of a broken sequence is kept as it is, never taken for white space.
        bool white = length > 1 || static_cast<unsigned char>(text[pos]) < 0x80 ? is_white_space(decode(text, pos, length))
                                                                                 : false;
        if (!white) {
            if (!seen) begin = pos;
            seen = true;
            // Moves on with each character kept, so inner spaces survive: " a b " ends with begin
            // 1 and end 4.
            end = pos + length;
        }
        pos += length;
    }
    return seen ? text.substr(begin, end - begin) : std::string_view{};
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) pos += utf8_sequence_length(text, pos);
    return text.substr(0, pos);
}

std::string_view first_octets(std::string_view text, std::size_t octets) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = utf8_sequence_length(text, pos);
        // Stops before a character that would cross the limit: "aé" takes 3 octets, so a limit of
        // 2 leaves "a".
        if (pos + length > octets) break;
        pos += length;
    }
    return text.substr(0, pos);
}

// Counts code points, so a letter followed by a combining accent counts as two.
std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += utf8_sequence_length(text, pos)) ++count;
    return count;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, code = c & 0x07;
        } else {
            // A continuation octet in lead position, or 0xF8 and above.
            return false;
        }
        // The last octet of the sequence must exist: with 2 octets left, a lead announcing 2 more
        // is refused.
        if (i + extra >= n) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // `smallest` is indexed by the number of extra octets. C0 AF decodes to 0x2F, below 0x80,
        // so it is refused although utf8_sequence_length takes it for a pair.
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace remdex
