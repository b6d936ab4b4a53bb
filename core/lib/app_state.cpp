/*
 * Guards the single connection and runs one-shot work on its own threads. lock_db returns the held
 * mutex together with the connection, so keeping the DbGuard alive is what keeps other users out.
 */
#include "core/lib/app_state.h"

namespace remdex {

std::expected<DbGuard, std::string> AppState::lock_db() {
    std::unique_lock lock(db_mutex_);
    if (db_poisoned_ || !db_) return std::unexpected(std::string(database_unavailable));
    return DbGuard(std::move(lock), *db_, db_poisoned_);
}

AppState::~AppState() { wait_for_tasks(); }

void AppState::wait_for_tasks() {
    // The joins happen after tasks_mutex_ is free: a running task that calls spawn_task needs that
    // mutex to finish.
    std::list<Task> running;
    {
        std::lock_guard lock(tasks_mutex_);
        running.swap(tasks_);
    }
    running.clear();  // joins
}

void AppState::spawn_task(std::function<void()> work) {
    std::lock_guard lock(tasks_mutex_);
    // Finished tasks are joined on the next spawn, so the list stays short.
    std::erase_if(tasks_, [](const Task& t) { return t.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back({finished, std::jthread([work = std::move(work), finished] {
                          work();
                          finished->store(true);
                      })});
}

}  // namespace remdex
