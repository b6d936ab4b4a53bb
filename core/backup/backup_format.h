#pragma once
// The backup file: its records, the strict reader, and the writer that streams it to a file.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/lib/database.h"
#include "core/db/records.h"

namespace remdex {

inline constexpr const char* backup_app = "remdex";
inline constexpr const char* not_a_backup = "Ce fichier n'est pas une sauvegarde Remdex";

struct BackupAttachment {
    std::string name;
    std::string data;  // a data URL
};

// The members of one deadline in the file, in the order they are written; `renewFrom` last and
// only when held.
struct BackupDeadline {
    std::optional<std::string> due_time;
    std::vector<Step> checklist;
    std::vector<BackupAttachment> attachments;
    std::string kind;
    std::string title;
    std::string category;
    std::string due_date;
    std::optional<std::string> start_date;
    std::optional<std::int64_t> recurrence_months;
    std::vector<std::int64_t> reminders;
    std::optional<std::string> hint;
    std::optional<std::string> notes;
    std::optional<double> amount;
    std::optional<std::string> photo;  // a data URL
    std::string status;
    std::optional<std::string> end_date;
    std::optional<std::string> theme;
    std::optional<std::int64_t> repeat_weeks;
    std::optional<std::string> renew_from;
};

struct Backup {
    std::string app;
    std::uint32_t version = 1;
    std::string exported_at;
    std::vector<BackupDeadline> deadlines;
};

// The head of a backup (`app`, `version`, `exportedAt` of the root object): whole and right,
// missing some member but wrong in none, or wrong.
enum class BackupHead { valid, incomplete, refused };
BackupHead backup_head(const nlohmann::json& root);

// Reads a whole backup text. Any syntax fault, trailing text, missing required member, wrong
// type or an `app` other than "remdex" gives "Ce fichier n'est pas une sauvegarde Remdex".
std::expected<Backup, std::string> parse_backup(const std::string& text);

// The one-piece JSON form of a deadline, attachments included (member order as written).
ordered_json to_json(const BackupDeadline& deadline);
ordered_json to_json(const Backup& backup);

// Pretty form of the whole backup as a single text: two spaces, non-ASCII as itself.
std::string backup_text(const Backup& backup);

// Octets done of a total, for a bar while long work runs.
using BackupProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Writes every deadline of the database as a backup to `out`, one document at a time, so that
// memory stays near the size of the largest document. The text is identical to backup_text()
// of the same content. The caller holds the database lock. Errors: the database's text,
// "Document introuvable", or the system's text of a failed write. `progress` counts the octets
// of photos and documents written, out of all of them.
std::expected<void, std::string> stream_backup(Database& db, const std::string& exported_at, std::FILE* out,
                                               const BackupProgress& progress = {});

}  // namespace remdex
