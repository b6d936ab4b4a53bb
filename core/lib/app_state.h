#pragma once
// The shared state every command and background task receives: the one connection
// behind its lock, the platform, the clock and the build's configuration.

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <list>
#include <thread>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/lib/database.h"
#include "core/lib/clock.h"
#include "core/lib/dates.h"
#include "core/platform/platform.h"
#include "core/lib/update_key.h"

namespace remdex {

struct Config {
    std::string app_id = REMDEX_APP_ID;
    std::string version = REMDEX_VERSION;
    std::string server_url = REMDEX_DEFAULT_SERVER_URL;
    std::string update_public_key{built_in_update_public_key};
    std::string platform_name = "linux";
    // Background threads: first run, then period.
    std::chrono::milliseconds update_first{3000}, update_every{60000};
    std::chrono::milliseconds sync_first{8000}, sync_every{60000};
    std::chrono::milliseconds alerts_first{3000}, alerts_every{300000};
    std::chrono::milliseconds subscriptions_first{5000}, subscriptions_every{6 * 3600 * 1000};
};

// Access to the connection for one piece of work. Leaving the scope by an exception
// poisons the lock: the work stopped half-way and nobody may trust the data after it.
class DbGuard {
public:
    DbGuard(std::unique_lock<std::mutex> lock, Database& db, bool& poisoned)
        : lock_(std::move(lock)), db_(&db), poisoned_(&poisoned), exceptions_at_entry_(std::uncaught_exceptions()) {}
    DbGuard(DbGuard&&) noexcept = default;
    DbGuard& operator=(DbGuard&&) noexcept = default;
    ~DbGuard() {
        if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) *poisoned_ = true;
    }

    Database& db() { return *db_; }
    Database* operator->() { return db_; }
    void poison() { *poisoned_ = true; }
    void release() { lock_.unlock(); }

private:
    std::unique_lock<std::mutex> lock_;
    Database* db_;
    bool* poisoned_;
    int exceptions_at_entry_;
};

class AppState {
public:
    AppState(Config config, Platform& platform, Clock& clock)
        : config_(std::move(config)), platform_(platform), clock_(clock) {}
    // Waits for the one-shot tasks still running, so none outlives the state it uses.
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Starts a one-shot task on its own thread; nothing waits for it (but the destructor).
    void spawn_task(std::function<void()> work);
    // Waits until every one-shot task started so far has ended.
    void wait_for_tasks();

    // Hands the opened connection to the state; from then on all access goes through lock_db.
    void attach_database(std::unique_ptr<Database> db) { db_ = std::move(db); }
    bool has_database() const { return db_ != nullptr; }

    // "Base de données indisponible" once a holder failed half-way, or before a connection exists.
    std::expected<DbGuard, std::string> lock_db();

    Platform& platform() { return platform_; }
    Clock& clock() { return clock_; }
    const Config& config() const { return config_; }

    // Current local time stamp "YYYY-MM-DDTHH:MM:SS" and date "YYYY-MM-DD".
    std::string now_text() const { return format_stamp(clock_.now()); }
    std::string today() const { return format_date(clock_.now()); }

private:
    Config config_;
    Platform& platform_;
    Clock& clock_;
    std::mutex db_mutex_;
    bool db_poisoned_ = false;
    std::unique_ptr<Database> db_;
    std::mutex tasks_mutex_;
    struct Task {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    std::list<Task> tasks_;
};

inline constexpr const char* database_unavailable = "Base de données indisponible";

}  // namespace remdex
