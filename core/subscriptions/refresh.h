#pragma once
// Keeping subscribed calendars fresh: one reading of one calendar, and the readings that are
// due (at start and every six hours), with failures backing off.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "core/lib/app_state.h"
#include "core/subscriptions/ical_reader.h"
#include "core/subscriptions/subscription_store.h"

namespace remdex {

class HttpClient;

// The wait after the n-th failure in a row: doubling from 15 minutes, at most a day; a longer
// Retry-After of the server wins (still at most a day).
std::chrono::seconds backoff_after(std::int64_t failures, std::optional<std::chrono::seconds> retry_after);

// Reads the calendar now, whatever its backoff, and keeps what it gives: new events whole, or
// the old ones with the error. True when its events changed.
std::expected<bool, std::string> read_subscription(AppState& state, const HttpClient& client,
                                                   const SubscriptionRow& row);

// Reads every subscribed calendar whose backoff has passed; "data-changed" when any changed.
void refresh_due_subscriptions(AppState& state);

// The rule for a reading that lost most of a calendar: more than half of 20 or more events.
bool loses_most(std::int64_t before, std::int64_t after);

// Hash of a body, so that a server that ignores conditional requests is not parsed again.
std::string body_hash(std::string_view body);

}  // namespace remdex
