#include "core/backup/backup_ops.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/backup/backup_file_reader.h"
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

std::expected<void, std::string> run_update(Database& db, const char* sql, const std::string& text, std::int64_t id) {
    auto statement = db.cached(sql);
    if (!statement) return std::unexpected(statement.error());
    (*statement)->bind(1, text).bind(2, id);
    return (*statement)->run();
}

// What a restored deadline gets after its documents: the rule of its renewal, and done when
// saved done (no history entry).
std::expected<void, std::string> finish_deadline(Database& db, std::int64_t id, const BackupDeadline& d,
                                                 const std::string& now) {
    if (d.renew_from)
        if (auto set = run_update(db, "UPDATE deadlines SET renew_from = ?1 WHERE id = ?2", *d.renew_from, id); !set)
            return set;
    if (d.status == "done")
        return run_update(db, "UPDATE deadlines SET status = 'done', completed_at = ?1 WHERE id = ?2", now, id);
    return {};
}

}  // namespace

std::string backup_file_name(const std::string& date) { return "Remdex-sauvegarde-" + date + ".json"; }

std::expected<void, std::string> write_backup_file(AppState& state, const std::filesystem::path& file,
                                                   const BackupProgress& progress) {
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
        if (auto written = stream_backup(guard->db(), state.now_text(), out.get(), progress); !written)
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
        if (auto finished = finish_deadline(db, saved->id, d, now); !finished) return std::unexpected(finished.error());
    }
    if (auto kept = work.keep(); !kept) return std::unexpected(kept.error());
    return static_cast<std::int64_t>(backup->deadlines.size());
}

std::expected<std::int64_t, std::string> restore_backup_file(Database& db, const std::filesystem::path& file,
                                                           const std::string& now, const BackupProgress& progress) {
    auto opened = BackupFileReader::open(file);
    if (!opened) return std::unexpected(opened.error());
    BackupFileReader& reader = **opened;
    auto report = [&](std::uint64_t done) {
        if (progress) progress(std::min(done, reader.size()), reader.size());
    };
    report(0);
    if (auto begun = reader.begin(); !begun) return std::unexpected(begun.error());

    // One transaction, as for a text: a restore killed half-way leaves the data as it was.
    // A fault met further on keeps the deadlines before it, as a refused deadline does.
    Savepoint work(db);
    if (!work.ok()) return std::unexpected(work.error());
    auto refused = [&](std::string message) -> std::expected<std::int64_t, std::string> {
        if (auto kept = work.keep(); !kept) return std::unexpected(kept.error());
        return std::unexpected(std::move(message));
    };
    std::int64_t restored = 0;
    for (;;) {
        auto next = reader.next();
        if (!next) return refused(next.error());
        if (!*next) break;
        PendingDeadline& pending = **next;
        const std::uint64_t after = reader.offset();

        DeadlineInput input = to_input(pending.record);
        std::optional<std::string> photo_fault;
        if (pending.photo_at) {
            auto photo = reader.read_data_url(*pending.photo_at, photo_max_octets);
            if (photo.fault == ReadDataUrl::Fault::too_large) {
                photo_fault = "Image trop lourde (8 Mo maximum)";
            } else if (photo.fault != ReadDataUrl::Fault::none && !photo.empty) {
                photo_fault = "Image invalide";
            } else if (!photo.empty) {
                // The save reads photos as data URLs: a photo is small enough to pass as one.
                auto type = decode_photo(photo.header + ",");
                input.photo = encode_data_url(type ? type->media_type : std::string("image/jpeg"), photo.octets);
            }
        }
        // A photo the save would refuse: the row is saved without it, and its message ends the restore.
        auto saved = store_deadline(db, input, now);
        if (!saved) return refused(saved.error());
        input.photo.reset();
        if (photo_fault) return refused(*photo_fault);

        for (const auto& document : pending.documents) {
            auto data = reader.read_data_url(document.data_at, document_max_octets);
            report(document.data_at);
            if (data.fault == ReadDataUrl::Fault::unreadable) return refused("Fichier illisible");
            if (data.fault == ReadDataUrl::Fault::too_large) return refused("Document trop lourd (20 Mo maximum)");
            auto type = decode_document(data.header + ",");
            DecodedData decoded{std::move(data.octets), type ? type->media_type : std::string("application/octet-stream")};
            auto added = add_decoded_attachment(db, saved->id, document.name, std::move(decoded), now);
            if (!added) return refused(added.error());
        }
        if (auto finished = finish_deadline(db, saved->id, pending.record, now); !finished)
            return std::unexpected(finished.error());
        ++restored;
        report(after);
    }
    if (auto finished = reader.finish(); !finished) return refused(finished.error());
    if (auto kept = work.keep(); !kept) return std::unexpected(kept.error());
    report(reader.size());
    return restored;
}

std::expected<void, std::string> reset_all_data(Database& db) {
    if (auto wiped = db.execute_batch(
            "BEGIN;"
            "DELETE FROM deadlines;"
            "DELETE FROM attachments;"
            "DELETE FROM tombstones;"
            "DELETE FROM history;"
            "DELETE FROM notified;"
            "DELETE FROM snoozes;"
            // Forgotten as the main feed's token is with the settings below.
            "DELETE FROM shared_feeds;"
            // Other people's calendars were added by the user too: a new installation has none.
            "DELETE FROM subscription_events;"
            "DELETE FROM subscriptions;"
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
