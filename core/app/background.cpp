#include "core/app/background.h"

#include <condition_variable>
#include <functional>
#include <mutex>

#include "core/alerts/alert_engine.h"
#include "core/calendar/feed.h"
#include "core/calendar/shared_feeds.h"
#include "core/household/sync.h"
#include "core/subscriptions/refresh.h"
#include "core/update/update_check.h"

namespace remdex {
namespace {

// Sleeps first, then work and sleep forever; a stop request ends the sleep at once.
void run_periodically(std::stop_token stop, std::chrono::milliseconds first, std::chrono::milliseconds every,
                      const std::function<void()>& work) {
    std::mutex mutex;
    std::condition_variable_any wake;
    // True when the time passed; false when the owner asked the thread to stop.
    auto sleep = [&](std::chrono::milliseconds how_long) {
        std::unique_lock lock(mutex);
        // The predicate is always false, so a spurious wake-up does not shorten the sleep; only
        // the timeout or the stop token ends it.
        wake.wait_for(lock, stop, how_long, [] { return false; });
        return !stop.stop_requested();
    };
    if (!sleep(first)) return;
    for (;;) {
        try {
            work();
        } catch (...) {
            // Background work reports nothing; the next turn tries again.
        }
        if (!sleep(every)) return;
    }
}

}  // namespace

void background_refresh(AppState& state) {
    // Carries the counts out of the locked block: refresh_alerts takes the database lock itself,
    // so it has to run after this one is released.
    std::optional<SyncResult> synced;
    if (auto guard = state.lock_db()) {
        auto result = sync_household(state, guard->db());
        guard->release();
        if (result) synced = *result;
    }
    if (synced && synced->added + synced->updated + synced->deleted > 0) {
        state.platform().emit_event("data-changed",
                                    {{"added", synced->added}, {"updated", synced->updated}, {"deleted", synced->deleted}});
        refresh_alerts(state);
    }
    (void)upload_feed(state, false);
    // Reached even when the sync failed or changed nothing.
    upload_shared_feeds(state);
}

void start_follow_up(AppState& state) {
    state.spawn_task([&state] {
        // One try covers both calls, so an exception from the alerts also skips the sync.
        try {
            refresh_alerts(state);
            background_refresh(state);
        } catch (...) {
        }
    });
}

BackgroundThreads::BackgroundThreads(AppState& state) {
    const Config& c = state.config();
    threads_.emplace_back([&state, c](std::stop_token stop) {
        run_periodically(stop, c.update_first, c.update_every, [&] { update_thread_turn(state); });
    });
    threads_.emplace_back([&state, c](std::stop_token stop) {
        run_periodically(stop, c.sync_first, c.sync_every, [&] { background_refresh(state); });
    });
    threads_.emplace_back([&state, c](std::stop_token stop) {
        run_periodically(stop, c.alerts_first, c.alerts_every, [&] { refresh_alerts(state); });
    });
    threads_.emplace_back([&state, c](std::stop_token stop) {
        run_periodically(stop, c.subscriptions_first, c.subscriptions_every, [&] { refresh_due_subscriptions(state); });
    });
}

}  // namespace remdex
