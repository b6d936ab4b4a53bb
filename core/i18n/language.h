#pragma once
// The process-wide current language of the core's own texts, the table of those texts
// (looked up by their French wording) and the way dates and times appear inside them.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace remdex {

enum class Language { fr, en, nl };

// "en" and "nl" select those languages; anything else is French.
void set_language(std::string_view code);
Language current_language();

// The text in the current language; a text that is not in the table comes back unchanged.
std::string translate(std::string_view french);

// (placeholder name, value) pairs, applied in order.
using FillPairs = std::vector<std::pair<std::string_view, std::string>>;

// Translates, then replaces every "{name}" of each pair in turn, literally. A value that
// contains a later pair's placeholder is replaced again; unnamed placeholders stay.
std::string translate_fill(std::string_view french, const FillPairs& pairs);

// "09:30" as 9h30 (French) or 9:30 (English, Dutch); "14:00" as 14h or 14:00.
std::string format_time(std::string_view stored);

// 5 mars 2026, 5 March 2026, 5 maart 2026.
std::string format_date(const std::chrono::year_month_day& date);

}  // namespace remdex
