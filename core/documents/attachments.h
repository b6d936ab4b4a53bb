#pragma once
// Documents attached to a deadline and the deadline's photo, as stored in the database.
// Every function here expects the caller to hold the database lock.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/data_url.h"
#include "core/lib/database.h"

namespace remdex {

inline constexpr std::int64_t documents_per_deadline = 20;
inline constexpr std::size_t document_name_max_characters = 120;

// One document without its content, as the interface lists it.
struct Attachment {
    std::int64_t id = 0;
    std::int64_t deadline_id = 0;
    std::string name;
    std::string mime;
    std::int64_t size = 0;
    std::string created_at;
};

nlohmann::ordered_json to_json(const Attachment& attachment);

// A document's content.
struct AttachmentContent {
    std::string name;
    std::string mime;
    std::vector<std::uint8_t> data;
};

// The deadline's documents by creation time, then id; the content is never read.
std::expected<std::vector<Attachment>, std::string> list_attachments(Database& db, std::int64_t deadline_id);

// Reads the data URL, checks size and count, trims and cuts the name, inserts the row and
// touches the deadline's updated_at with `now`. Nothing is written when a check fails.
// Used by the command and by the restore of a backup.
std::expected<Attachment, std::string> add_attachment(Database& db, std::int64_t deadline_id, const std::string& name,
                                                      const std::string& data_url, const std::string& now);

// The same after the data URL was read (the restore of a large backup decodes as it reads).
std::expected<Attachment, std::string> add_decoded_attachment(Database& db, std::int64_t deadline_id,
                                                              const std::string& name, DecodedData document,
                                                              const std::string& now);

// Missing ids are not an error.
std::expected<void, std::string> delete_attachment(Database& db, std::int64_t attachment_id);

// "Document introuvable" when the row is missing or cannot be read.
std::expected<AttachmentContent, std::string> load_attachment(Database& db, std::int64_t attachment_id);

// The photo as a data URL, or nothing when the deadline or its photo is missing.
std::expected<std::optional<std::string>, std::string> photo_data_url(Database& db, std::int64_t deadline_id);

}  // namespace remdex
