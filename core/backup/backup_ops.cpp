#include "core/backup/backup_ops.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/backup/backup_format.h"
#include "core/db/settings.h"
#include "core/db/store_deadline.h"
#include "core/documents/attachments.h"
#include "core/lib/savepoint.h"

namespace remdex {
namespace {

std::string system_error_text() { return std::strerror(errno); }

DeadlineInput to_input(const BackupDeadline& d) {
    DeadlineInput input;
    input.kind = d.kind;
    input.title = d.title;
    input.category = d.category;
    input.due_date = d.due_date;
    input.due_time = d.due_time;
    input.checklist = d.checklist;
    input.start_date = d.start_date;
    input.recurrence_months = d.recurrence_months;
    input.reminders = d.reminders;
    input.hint = d.hint;
    input.notes = d.notes;
    input.amount = d.amount;
    input.photo = d.photo;
    input.end_date = d.end_date;
    input.theme = d.theme;
    input.repeat_weeks = d.repeat_weeks;
    return input;
}

}  // namespace

std::string backup_file_name(const std::string& date) { return "Remdex-sauvegarde-" + date + ".json"; }

std::expected<void, std::string> write_backup_file(AppState& state, const std::filesystem::path& file) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(temporary.c_str(), "wb"), std::fclose);
    if (!out) return std::unexpected(system_error_text());
    auto discard = [&](std::string error) {
        out.reset();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected(std::move(error));
    };

    {
        auto guard = state.lock_db();
        if (!guard) return discard(guard.error());
        if (auto written = stream_backup(guard->db(), state.now_text(), out.get()); !written)
            return discard(written.error());
    }
    // The text must be on disk before it takes the final name.
    if (std::fflush(out.get()) != 0 || fsync(fileno(out.get())) != 0) return discard(system_error_text());
    if (std::fclose(out.release()) != 0) return discard(system_error_text());
    std::error_code moved;
    std::filesystem::rename(temporary, file, moved);
    if (moved) return discard(moved.message());
    return {};
}

std::expected<std::int64_t, std::string> restore_backup(Database& db, const std::string& text, const std::string& now) {
    auto backup = parse_backup(text);
    if (!backup) return std::unexpected(backup.error());
    // One transaction for the whole file: a restore killed half-way leaves the data as it was
    // before. A refused deadline or document still keeps the ones before it.
    Savepoint work(db);
    if (!work.ok()) return std::unexpected(work.error());
    auto refused = [&](std::string message) -> std::expected<std::int64_t, std::string> {
        if (auto kept = work.keep(); !kept) return std::unexpected(kept.error());
        return std::unexpected(std::move(message));
    };
    for (auto& d : backup->deadlines) {
        auto saved = store_deadline(db, to_input(d), now);
        if (!saved) return refused(saved.error());
        // Photo and documents are stored now: their text is not needed any more.
        d.photo.reset();
        for (auto& a : d.attachments) {
            auto added = add_attachment(db, saved->id, a.name, a.data, now);
            std::string().swap(a.data);
            if (!added) return refused(added.error());
        }
        if (d.status == "done") {
            auto mark = db.cached("UPDATE deadlines SET status = 'done', completed_at = ?1 WHERE id = ?2");
            if (!mark) return std::unexpected(mark.error());
            (*mark)->bind(1, now).bind(2, saved->id);
            if (auto ran = (*mark)->run(); !ran) return std::unexpected(ran.error());
        }
    }
    if (auto kept = work.keep(); !kept) return std::unexpected(kept.error());
    return static_cast<std::int64_t>(backup->deadlines.size());
}

std::expected<void, std::string> reset_all_data(Database& db) {
    if (auto wiped = db.execute_batch(
            "BEGIN;"
            "DELETE FROM deadlines;"
            "DELETE FROM attachments;"
            "DELETE FROM tombstones;"
            "DELETE FROM history;"
            "DELETE FROM notified;"
            "DELETE FROM sqlite_sequence WHERE name IN ('deadlines', 'history', 'attachments');");
        !wiped) {
        // A statement of the batch failed after BEGIN: nothing of it may stay pending.
        (void)db.execute_batch("ROLLBACK;");
        return wiped;
    }

    std::expected<void, std::string> settings_cleared;
    if (auto statement = db.prepare("DELETE FROM settings WHERE key NOT IN (?)")) {
        statement->bind(1, "autostart_initialized");
        settings_cleared = statement->run();
    } else {
        settings_cleared = std::unexpected(statement.error());
    }
    if (!settings_cleared) {
        (void)db.execute_batch("ROLLBACK;");
        return settings_cleared;
    }
    // The settings of a new installation go in with the wipe: a reset stopped after the commit
    // must not leave a program without them.
    for (const auto& [key, value] : {std::pair{"notifications", "1"}, std::pair{"notify_hour", "9"}}) {
        if (auto stored = put_setting(db, key, value); !stored) {
            (void)db.execute_batch("ROLLBACK;");
            return stored;
        }
    }
    if (auto committed = db.execute_batch("COMMIT;"); !committed) {
        (void)db.execute_batch("ROLLBACK;");
        return committed;
    }
    (void)db.execute_batch("VACUUM;");
    return {};
}

}  // namespace remdex
