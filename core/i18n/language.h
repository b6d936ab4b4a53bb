#pragma once
// The process-wide current language of the core's own texts.

#include <string>
#include <string_view>

namespace remdex {

enum class Language { fr, en, nl };

// "en" and "nl" select those languages; anything else is French.
void set_language(std::string_view code);
Language current_language();

}  // namespace remdex
