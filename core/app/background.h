#pragma once
// Background work: the three periodic threads, the background refresh and the follow-up task.

#include <stop_token>
#include <thread>
#include <vector>

#include "core/lib/app_state.h"

namespace remdex {

// Household sync, then (when it changed something) "data-changed" and an alert refresh,
// then the feed publication. Reports nothing.
void background_refresh(AppState& state);

// One-shot: alert refresh, then background_refresh. Returns at once.
void start_follow_up(AppState& state);

// The update, background sync, alert and subscribed-calendar threads. They stop when this object is destroyed
// (the program keeps it for its whole life; tests end it).
class BackgroundThreads {
public:
    explicit BackgroundThreads(AppState& state);

private:
    std::vector<std::jthread> threads_;
};

}  // namespace remdex
