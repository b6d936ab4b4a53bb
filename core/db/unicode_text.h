#pragma once
// Trimming and cutting UTF-8 text by characters (code points), never inside one.

#include <cstddef>
#include <string_view>

namespace remdex {

// Without leading and trailing white space (the Unicode White_Space characters).
std::string_view trim_white_space(std::string_view text);
bool is_blank(std::string_view text);
// The first `count` characters (all of the text when it is shorter).
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace remdex
