#pragma once
// The iCalendar document of the active deadlines (RFC 5545): the exported file and the
// published feed are the same text. Writes nothing anywhere.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lib/database.h"
#include "core/db/records.h"

namespace remdex {

// Fixed host part of every event identifier: an event keeps its UID from one publication to the next.
inline constexpr const char* ics_uid_host = "remdex.be";

// The whole document, built from the active deadlines and the setting `notify_hour`, stamped
// with the current UTC time. The caller holds the database lock. A failing query answers its
// database error text.
std::expected<std::string, std::string> build_ics(Database& db);
// The same with a chosen time stamp (identical documents for identical data).
std::expected<std::string, std::string> build_ics(Database& db, std::chrono::sys_seconds stamp);

// A calendar shared with someone else, named `name`: the active deadlines whose theme is one of
// `theme_ids`, with their title, dates, times and repetition only (no hint, no reminder).
std::expected<std::string, std::string> build_shared_ics(Database& db, const std::string& name,
                                                         const std::vector<std::string>& theme_ids,
                                                         std::chrono::sys_seconds stamp);

// The document for deadlines already read (in the order given; only `active` ones are
// written). `notify_hour` is the raw setting, absent when not stored.
std::string build_ics_document(const std::vector<Deadline>& deadlines, const std::optional<std::string>& notify_hour,
                               std::chrono::sys_seconds stamp);

// TEXT escaping of property values: backslash, ";", ",", then CR LF and LF as "\n".
std::string escape_text(std::string_view text);

// Appends one logical line, folded at 75 octets without splitting a UTF-8 character, ending in CR LF.
void write_line(std::string& buffer, std::string_view line);

// The reminder hour as the document reads it: a signed decimal integer, else 9.
std::int64_t ics_notify_hour(const std::optional<std::string>& setting);

}  // namespace remdex
