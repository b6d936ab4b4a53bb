/*
 * Stores and reads the documents of a deadline, and reads its photo, through cached statements.
 * add_attachment() only decodes the data URL and passes the result to add_decoded_attachment(),
 * which checks size and count, settles the name, then writes inside a savepoint. Listing leaves
 * the content out; load_attachment() and photo_data_url() fetch it for one row. Values are copied
 * out of a row before its statement is reset, because the reset ends the row.
 */
#include "core/documents/attachments.h"

#include "core/lib/unicode_text.h"
#include "core/lib/data_url.h"
#include "core/lib/savepoint.h"

namespace remdex {

// ordered_json keeps members in the order they are assigned, so moving a line changes the JSON
// text.
nlohmann::ordered_json to_json(const Attachment& a) {
    nlohmann::ordered_json j;
    j["id"] = a.id;
    j["deadlineId"] = a.deadline_id;
    j["name"] = a.name;
    j["mime"] = a.mime;
    j["size"] = a.size;
    j["createdAt"] = a.created_at;
    return j;
}

// The size comes from its own column, which is what lets the list do without the content. The id
// settles the order of documents that share a time stamp.
std::expected<std::vector<Attachment>, std::string> list_attachments(Database& db, std::int64_t deadline_id) {
    auto statement = db.cached(
        "SELECT id, deadline_id, name, mime, size, created_at FROM attachments WHERE deadline_id = ?1"
        " ORDER BY created_at, id");
    if (!statement) return std::unexpected(statement.error());
    Statement& query = **statement;
    query.bind(1, deadline_id);
    std::vector<Attachment> result;
    for (;;) {
        auto row = query.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        result.push_back({query.column_int64(0), query.column_int64(1), query.column_text(2), query.column_text(3),
                          query.column_int64(4), query.column_text(5)});
    }
    query.reset();
    return result;
}

std::expected<Attachment, std::string> add_attachment(Database& db, std::int64_t deadline_id, const std::string& name,
                                                      const std::string& data_url, const std::string& now) {
    auto document = decode_document(data_url);
    if (!document) return std::unexpected(document.error());
    // Moved, so that the decoded content is not copied on its way.
    return add_decoded_attachment(db, deadline_id, name, std::move(*document), now);
}

std::expected<Attachment, std::string> add_decoded_attachment(Database& db, std::int64_t deadline_id,
                                                              const std::string& name, DecodedData document,
                                                              const std::string& now) {
    // Measured on the decoded octets, not on the longer data URL; a document of exactly the limit
    // passes.
    if (document.octets.size() > document_max_octets)
        return std::unexpected(std::string("Document trop lourd (20 Mo maximum)"));

    auto count = db.cached("SELECT COUNT(*) FROM attachments WHERE deadline_id = ?1");
    if (!count) return std::unexpected(count.error());
    (*count)->bind(1, deadline_id);
    auto counted = (*count)->step();
    if (!counted) return std::unexpected(counted.error());
    std::int64_t existing = *counted ? (*count)->column_int64(0) : 0;
    (*count)->reset();
    // With 19 documents stored the twentieth is accepted; with 20 the next one is refused.
    if (existing >= documents_per_deadline) return std::unexpected(std::string("20 documents maximum par échéance"));

    // A name that is empty or only white space becomes "Document". Trimming comes before the cut,
    // so leading spaces do not use up the 120 characters.
    std::string_view trimmed = trim_white_space(name);
    std::string stored_name =
        trimmed.empty() ? std::string("Document") : std::string(first_characters(trimmed, document_name_max_characters));
    // Taken now because the octets are emptied before the insert runs, and both the row and the
    // answer need the size.
    auto size = static_cast<std::int64_t>(document.octets.size());

    // The document and the deadline's new time land together.
    Savepoint work(db);
    if (!work.ok()) return std::unexpected(work.error());
    auto insert = db.cached(
        "INSERT INTO attachments (deadline_id, name, mime, data, size, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) return std::unexpected(insert.error());
    (*insert)->bind(1, deadline_id).bind(2, stored_name).bind(3, document.media_type);
    (*insert)->bind_blob(4, document.octets).bind(5, size).bind(6, now);
    // Swapping with an empty temporary gives the memory back at once. clear() would keep the
    // capacity, and a large document would then be held twice during the insert.
    std::vector<std::uint8_t>().swap(document.octets);  // the statement holds its own copy now
    if (auto ran = (*insert)->run(); !ran) return std::unexpected(ran.error());
    std::int64_t id = db.last_insert_rowid();

    auto touch = db.cached("UPDATE deadlines SET updated_at = ?1 WHERE id = ?2");
    if (!touch) return std::unexpected(touch.error());
    (*touch)->bind(1, now).bind(2, deadline_id);
    if (auto ran = (*touch)->run(); !ran) return std::unexpected(ran.error());
    // Each failure above returns before this point, so the insert is not kept without the new
    // time.
    if (auto kept = work.keep(); !kept) return std::unexpected(kept.error());

    return Attachment{id, deadline_id, std::move(stored_name), std::move(document.media_type), size, now};
}

// Unlike adding, deleting leaves the deadline's updated_at unchanged.
std::expected<void, std::string> delete_attachment(Database& db, std::int64_t attachment_id) {
    auto statement = db.cached("DELETE FROM attachments WHERE id = ?1");
    if (!statement) return std::unexpected(statement.error());
    (*statement)->bind(1, attachment_id);
    return (*statement)->run();
}

std::expected<AttachmentContent, std::string> load_attachment(Database& db, std::int64_t attachment_id) {
    const std::string missing = "Document introuvable";
    auto statement = db.cached("SELECT name, mime, data FROM attachments WHERE id = ?1");
    // A statement that cannot be prepared gives the same message as a missing row, so callers have
    // one error to handle.
    if (!statement) return std::unexpected(missing);
    Statement& query = **statement;
    query.bind(1, attachment_id);
    auto row = query.step();
    if (!row || !*row) {
        query.reset();
        return std::unexpected(missing);
    }
    AttachmentContent content{query.column_text(0), query.column_text(1), query.column_blob(2)};
    query.reset();
    return content;
}

std::expected<std::optional<std::string>, std::string> photo_data_url(Database& db, std::int64_t deadline_id) {
    auto statement = db.cached("SELECT photo, photo_mime FROM deadlines WHERE id = ?1");
    if (!statement) return std::unexpected(statement.error());
    Statement& query = **statement;
    query.bind(1, deadline_id);
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    std::optional<std::string> url;
    // The column is looked at only when there is a row. No row and a NULL photo both answer
    // nothing, without an error; a photo stored without a type is announced as image/jpeg.
    if (*row && !query.is_null(0))
        url = encode_data_url(query.column_optional_text(1).value_or("image/jpeg"), query.column_blob(0));
    query.reset();
    return url;
}

}  // namespace remdex
