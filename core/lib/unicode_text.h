#pragma once
// The one UTF-8 walker of the core: checking, counting, trimming and cutting text by
// characters (code points), never inside one.

#include <cstddef>
#include <string_view>

namespace remdex {

// Without leading and trailing white space (the Unicode White_Space characters).
std::string_view trim_white_space(std::string_view text);
bool is_blank(std::string_view text);
// The first `count` characters (all of the text when it is shorter).
std::string_view first_characters(std::string_view text, std::size_t count);
// The longest start of the text of at most `octets` octets that ends on a character boundary.
std::string_view first_octets(std::string_view text, std::size_t octets);

// Octets of the character that starts at `pos`; 1 for an octet that starts no whole sequence.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);
// Characters in the text, a stray octet counting as one.
std::size_t count_characters(std::string_view text);
// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no cut sequence.
bool is_valid_utf8(std::string_view text);

}  // namespace remdex
