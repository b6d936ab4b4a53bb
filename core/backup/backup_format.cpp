/*
 * Turns backups into JSON text and back. Reading parses the whole text at once, checks its head,
 * then moves each deadline's texts out of the tree into records; a fault at any step ends in the
 * one refusal message. Writing has two routes: to_json() and backup_text() build everything in
 * memory, while stream_backup() takes rows from the database and lays out the outer levels by
 * hand. Both routes get a deadline's members from deadline_json(), but the streamed brackets,
 * commas and indentation must keep matching what dump() prints, or the two texts differ.
 */
#include "core/backup/backup_format.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "core/backup/deadline_members.h"
#include "core/documents/attachments.h"
#include "core/lib/data_url.h"
#include "core/lib/json_fields.h"

namespace remdex {
namespace {

using json = nlohmann::json;

// ---- reading: every fault is the same refusal, so the helpers only say yes or no ----

using Refused = json_fields::JsonShapeError;
using namespace json_fields;

// Documents and photos make up nearly all of a large file: their texts are moved out of the
// parsed tree rather than copied, so a restore holds each of them once.
std::string take_text(json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string()) throw Refused{};
    // The member stays in the tree with its text moved out, so each one can be taken only once.
    return std::move(found->get_ref<std::string&>());
}

// An absent member and an explicit null both mean no value; another type than text refuses the
// backup.
std::optional<std::string> take_optional_text(json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw Refused{};
    return std::move(found->get_ref<std::string&>());
}

// Takes the value as non-const because the large texts are moved out of it. One bad document entry
// throws Refused, which parse_backup() catches, so no part of the file is accepted.
BackupDeadline read_deadline(json& value) {
    BackupDeadline d;
    read_deadline_members(value, d);
    if (optional_array(value, "attachments")) {
        for (auto& a : value["attachments"]) {
            if (!a.is_object()) throw Refused{};
            std::string name = required_text(a, "name");
            d.attachments.push_back({std::move(name), take_text(a, "data")});
        }
    }
    d.photo = take_optional_text(value, "photo");
    return d;
}

// ---- writing ----

// Invalid UTF-8 (never produced by the interface) is replaced rather than failing the export.
std::string dump(const ordered_json& value, int indent = 2) {
    return value.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

// The pretty text of `value` as it appears nested `level` levels deep: every line after the
// first carries the enclosing indentation. Strings never hold a raw line break once dumped.
std::string dump_at(const ordered_json& value, int level) {
    std::string text = dump(value);
    const std::string prefix(static_cast<std::size_t>(level) * 2, ' ');
    std::string shifted;
    shifted.reserve(text.size());
    // At level 3, the list [1, 7] is dumped with its items 2 spaces in; each line break then gains
    // 6 spaces, which puts the items at 8 and the closing bracket at 6.
    for (char c : text) {
        shifted.push_back(c);
        if (c == '\n') shifted.append(prefix);
    }
    return shifted;
}

// Two spaces a level, the same step as dump()'s default indent; changing one alone would break the
// streamed layout.
std::string indent(int level) { return std::string(static_cast<std::size_t>(level) * 2, ' '); }

ordered_json steps_json(const std::vector<Step>& steps) {
    // Starting from an explicit array makes an empty checklist come out as [] and not as null.
    ordered_json array = ordered_json::array();
    for (const auto& step : steps) array.push_back(to_json(step));
    return array;
}

// Every member but the documents, in the file's order; `attachments` is filled by the caller.
ordered_json deadline_json(const BackupDeadline& d, ordered_json attachments) {
    // ordered_json keeps insertion order, so the order of these assignments is the order in the
    // file for both writers.
    ordered_json j;
    j["dueTime"] = optional_json(d.due_time);
    j["checklist"] = steps_json(d.checklist);
    j["attachments"] = std::move(attachments);
    j["kind"] = d.kind;
    j["title"] = d.title;
    j["category"] = d.category;
    j["dueDate"] = d.due_date;
    j["startDate"] = optional_json(d.start_date);
    j["recurrenceMonths"] = optional_json(d.recurrence_months);
    j["reminders"] = d.reminders;
    j["hint"] = optional_json(d.hint);
    j["notes"] = optional_json(d.notes);
    j["amount"] = amount_json(d.amount);
    j["photo"] = optional_json(d.photo);
    j["status"] = d.status;
    j["endDate"] = optional_json(d.end_date);
    j["theme"] = optional_json(d.theme);
    j["repeatWeeks"] = optional_json(d.repeat_weeks);
    write_renew_from(j, d.renew_from);
    return j;
}

// Leaves photo and attachments unset: stream_deadline() adds the photo itself and writes the
// documents straight from the database.
BackupDeadline from_deadline(const Deadline& d) {
    BackupDeadline b;
    b.due_time = d.due_time;
    b.checklist = d.checklist;
    b.kind = d.kind;
    b.title = d.title;
    b.category = d.category;
    b.due_date = d.due_date;
    b.start_date = d.start_date;
    b.recurrence_months = d.recurrence_months;
    b.reminders = d.reminders;
    b.hint = d.hint;
    b.notes = d.notes;
    b.amount = d.amount;
    b.status = d.status;
    b.end_date = d.end_date;
    b.theme = d.theme;
    b.repeat_weeks = d.repeat_weeks;
    b.renew_from = d.renew_from;
    return b;
}

// The first failed write is remembered and later puts do nothing, so callers can write several
// pieces and check once. The FILE stays the caller's, who must also flush it: a buffered write can
// still fail after this reports success.
class Writer {
public:
    explicit Writer(std::FILE* out) : out_(out) {}
    bool put(std::string_view text) {
        if (failed_) return false;
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out_) != text.size()) {
            error_ = std::strerror(errno);
            failed_ = true;
        }
        return !failed_;
    }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

private:
    std::FILE* out_;
    bool failed_ = false;
    std::string error_;
};

// One document's data URL as a JSON string, its Base64 written a slice at a time so that the
// encoded copy of the whole document never exists.
// Counts the octets of photos and documents written and passes them on.
class Advance {
public:
    Advance(const BackupProgress& progress, std::uint64_t total) : progress_(progress), total_(total) {}
    void operator()(std::uint64_t octets) {
        // A photo is counted from its whole data URL, so the sum can pass the total: a
        // 22-character header and 4000 of Base64 count as 4022 / 4 * 3 = 3015 octets, where the
        // photo holds 3000. The cap keeps done within total.
        done_ = std::min(total_, done_ + octets);
        if (progress_) progress_(done_, total_);
    }

private:
    const BackupProgress& progress_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
};

void stream_data_url(Writer& out, const std::string& media_type, std::span<const std::uint8_t> octets,
                     Advance& advance) {
    // The media type goes through dump() so that a quote or backslash in it is escaped.
    std::string head = dump(ordered_json(std::string("data:") + media_type + ";base64,"));
    head.pop_back();  // the closing quote comes after the Base64, which never needs escaping
    out.put(head);
    // 49152 octets become 65536 characters. A document of 100000 octets goes out as 49152, 49152
    // and 1696; only the last slice may end in "=", which would corrupt the text anywhere earlier.
    constexpr std::size_t slice = 3 * 16384;  // a multiple of 3: slices encode without fill
    for (std::size_t at = 0; at < octets.size() && !out.failed(); at += slice) {
        const std::size_t length = std::min(slice, octets.size() - at);
        out.put(encode_base64(octets.subspan(at, length)));
        advance(length);
    }
    out.put("\"");
}

// The octets of every photo and document: what takes an export its time.
std::uint64_t content_octets(Database& db) {
    auto total = db.prepare(
        "SELECT (SELECT COALESCE(SUM(size), 0) FROM attachments) + (SELECT COALESCE(SUM(length(photo)), 0) FROM deadlines)");
    // The total only serves the progress report, so a failed query gives 0 and the export goes on.
    if (!total || !total->step().value_or(false)) return 0;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, total->column_int64(0)));
}

std::expected<void, std::string> stream_deadline(Database& db, const Deadline& deadline, Writer& out,
                                                 Advance& advance) {
    BackupDeadline backup = from_deadline(deadline);
    auto photo = photo_data_url(db, deadline.id);
    if (!photo) return std::unexpected(photo.error());
    backup.photo = std::move(*photo);
    auto documents = list_attachments(db, deadline.id);
    if (!documents) return std::unexpected(documents.error());

    // The empty array holds the place of the documents, so that the loop below meets the key where
    // it belongs.
    const ordered_json members = deadline_json(backup, ordered_json::array());
    out.put("{\n");
    std::size_t written = 0;
    for (const auto& [key, value] : members.items()) {
        out.put(indent(3) + dump(ordered_json(key)) + ": ");
        // With no documents the other branch prints the placeholder as [], just as dump() does.
        if (key == "attachments" && !documents->empty()) {
            out.put("[\n");
            for (std::size_t i = 0; i < documents->size(); ++i) {
                // Loaded inside the loop so that each document is released before the next one is
                // read.
                auto content = load_attachment(db, (*documents)[i].id);
                if (!content) return std::unexpected(content.error());
                out.put(indent(4) + "{\n" + indent(5) + "\"name\": " + dump(ordered_json(content->name)) + ",\n" +
                        indent(5) + "\"data\": ");
                stream_data_url(out, content->mime, content->data, advance);
                out.put("\n" + indent(4) + "}" + (i + 1 < documents->size() ? ",\n" : "\n"));
            }
            out.put(indent(3) + "]");
        } else {
            out.put(dump_at(value, 3));
            // A photo's octets, as their Base64 text counts them.
            if (key == "photo" && value.is_string()) advance(value.get_ref<const std::string&>().size() / 4 * 3);
        }
        out.put(++written < members.size() ? ",\n" : "\n");
        if (out.failed()) return std::unexpected(out.error());
    }
    // No line break here: the caller adds it, with a comma unless this is the last deadline.
    out.put(indent(2) + "}");
    return {};
}

}  // namespace

// Wrong outranks missing: a missing member is only noted, so that a later wrong one still refuses
// the head.
BackupHead backup_head(const json& root) {
    bool complete = true;
    auto app = root.find("app");
    if (app == root.end()) {
        complete = false;
    } else if (!app->is_string() || app->get_ref<const std::string&>() != backup_app) {
        return BackupHead::refused;
    }
    // The range is that of the 32-bit field parse_backup() casts to: 4294967296 would otherwise
    // become 0. Any version within it is accepted.
    auto version = root.find("version");
    if (version == root.end()) {
        complete = false;
    } else if (!is_int64(*version) || version->get<std::int64_t>() < 0 ||
               version->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return BackupHead::refused;
    }
    auto exported_at = root.find("exportedAt");
    if (exported_at == root.end()) {
        complete = false;
    } else if (!exported_at->is_string()) {
        return BackupHead::refused;
    }
    return complete ? BackupHead::valid : BackupHead::incomplete;
}

std::expected<Backup, std::string> parse_backup(const std::string& text) {
    // With exceptions off, a syntax fault or trailing text gives a discarded value instead of
    // throwing.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::unexpected(std::string(not_a_backup));
    // An incomplete head is refused too, since the whole text is here; the three lookups below
    // rely on it.
    if (backup_head(root) != BackupHead::valid) return std::unexpected(std::string(not_a_backup));
    try {
        Backup backup;
        backup.app = root["app"].get<std::string>();
        backup.version = static_cast<std::uint32_t>(root["version"].get<std::int64_t>());
        backup.exported_at = root["exportedAt"].get<std::string>();
        auto deadlines = root.find("deadlines");
        // The list must be there, but it may be empty.
        if (deadlines == root.end() || !deadlines->is_array()) throw Refused{};
        backup.deadlines.reserve(deadlines->size());
        for (auto& d : *deadlines) backup.deadlines.push_back(read_deadline(d));
        return backup;
    } catch (const Refused&) {
        return std::unexpected(std::string(not_a_backup));
    } catch (const json::exception&) {
        return std::unexpected(std::string(not_a_backup));
    }
}

ordered_json to_json(const BackupDeadline& d) {
    ordered_json attachments = ordered_json::array();
    for (const auto& a : d.attachments) attachments.push_back({{"name", a.name}, {"data", a.data}});
    return deadline_json(d, std::move(attachments));
}

ordered_json to_json(const Backup& backup) {
    ordered_json j;
    j["app"] = backup.app;
    j["version"] = backup.version;
    j["exportedAt"] = backup.exported_at;
    ordered_json deadlines = ordered_json::array();
    for (const auto& d : backup.deadlines) deadlines.push_back(to_json(d));
    j["deadlines"] = std::move(deadlines);
    return j;
}

std::string backup_text(const Backup& backup) { return dump(to_json(backup)); }

std::expected<void, std::string> stream_backup(Database& db, const std::string& exported_at, std::FILE* out,
                                               const BackupProgress& progress) {
    auto deadlines = query_all_deadlines(db);
    if (!deadlines) return std::unexpected(deadlines.error());
    Advance advance(progress, content_octets(db));
    advance(0);
    Writer writer(out);
    // Name and version are written as constants, so the text equals backup_text() for a record
    // that holds the same two.
    writer.put(std::string("{\n") + indent(1) + "\"app\": " + dump(ordered_json(backup_app)) + ",\n" + indent(1) +
               "\"version\": 1,\n" + indent(1) + "\"exportedAt\": " + dump(ordered_json(exported_at)) + ",\n" +
               indent(1) + "\"deadlines\": ");
    if (deadlines->empty()) {
        writer.put("[]");
    } else {
        writer.put("[\n");
        for (std::size_t i = 0; i < deadlines->size(); ++i) {
            writer.put(indent(2));
            // Stopping here leaves unfinished JSON in the file, which the caller must discard, as
            // write_backup_file() does with its temporary file.
            if (auto done = stream_deadline(db, (*deadlines)[i], writer, advance); !done) return done;
            writer.put(i + 1 < deadlines->size() ? ",\n" : "\n");
        }
        writer.put(indent(1) + "]");
    }
    writer.put("\n}");
    // Catches a failure in the closing pieces, which no deadline's check covers.
    if (writer.failed()) return std::unexpected(writer.error());
    return {};
}

}  // namespace remdex
