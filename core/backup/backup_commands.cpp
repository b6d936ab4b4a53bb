#include "core/backup/backup_commands.h"

#include <chrono>
#include <mutex>
#include <set>

#include "core/backup/backup_ops.h"
#include "core/calendar/export.h"
#include "core/i18n/language.h"

namespace remdex {
namespace {

// One export or restore at a time for a state: the second would wait minutes for the lock
// behind the first, with a page that cannot tell why.
class OneAtATime {
public:
    explicit OneAtATime(AppState& state) : state_(&state) {
        std::lock_guard lock(mutex());
        held_ = running().insert(state_).second;
    }
    ~OneAtATime() {
        if (!held_) return;
        std::lock_guard lock(mutex());
        running().erase(state_);
    }
    OneAtATime(const OneAtATime&) = delete;
    OneAtATime& operator=(const OneAtATime&) = delete;
    bool held() const { return held_; }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::set<const AppState*>& running() {
        static std::set<const AppState*> states;
        return states;
    }
    const AppState* state_;
    bool held_ = false;
};

std::unexpected<std::string> already_running() {
    return std::unexpected(translate("Une sauvegarde ou une restauration est déjà en cours."));
}

// "backup-progress" [done, total], at most about a hundred times over the work, and its end.
class ProgressEvents {
public:
    explicit ProgressEvents(AppState& state) : state_(state) {}
    void operator()(std::uint64_t done, std::uint64_t total) {
        const std::uint64_t step = total / 100;
        if (sent_ && done < total && done < last_ + step) return;
        if (sent_ && done == last_) return;
        last_ = done;
        sent_ = true;
        state_.platform().emit_event("backup-progress", nlohmann::ordered_json::array({done, total}));
    }

private:
    AppState& state_;
    std::uint64_t last_ = 0;
    bool sent_ = false;
};

}  // namespace

CommandResult command_export_backup(AppState& state, const Args&) {
    OneAtATime work(state);
    if (!work.held()) return already_running();
    auto file = export_folder(state.platform()) / backup_file_name(state.today());
    ProgressEvents events(state);
    if (auto written = write_backup_file(state, file, std::ref(events)); !written)
        return std::unexpected(written.error());
    return ordered_json(file.string());
}

// The background refresh after a restore or a reset is the dispatcher's follow-up task.

CommandResult command_import_backup(AppState& state, const Args& args) {
    OneAtATime work(state);
    if (!work.held()) return already_running();
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    // The file's text is read where the call holds it: a large backup is not copied again.
    const auto& text = args.value("json").get_ref<const std::string&>();
    auto restored = restore_backup(guard->db(), text, state.now_text());
    if (!restored) return std::unexpected(restored.error());
    return ordered_json(*restored);
}

CommandResult command_import_backup_file(AppState& state, const Args& args) {
    OneAtATime work(state);
    if (!work.held()) return already_running();
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    ProgressEvents events(state);
    auto restored = restore_backup_file(guard->db(), args.text("path"), state.now_text(), std::ref(events));
    if (!restored) return std::unexpected(restored.error());
    return ordered_json(*restored);
}

CommandResult command_backup_choose(AppState& state, const Args&) {
    auto file = state.platform().choose_file(translate("Choisir une sauvegarde Remdex"), {"*.json"});
    if (!file) return std::unexpected(std::string("CANCELLED"));
    return ordered_json(file->string());
}

CommandResult command_reset_all(AppState& state, const Args&) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    if (auto reset = reset_all_data(guard->db()); !reset) return std::unexpected(reset.error());
    return ordered_json(nullptr);
}

}  // namespace remdex
