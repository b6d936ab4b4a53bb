#include "core/subscriptions/refresh.h"

#include <sodium.h>

#include <array>

#include "core/lib/encoding.h"
#include "core/net/http_client.h"
#include "core/subscriptions/fetch.h"

namespace remdex {
namespace {

std::string stamp_after(AppState& state, std::chrono::seconds wait) {
    LocalTime now = state.clock().now();
    auto seconds = std::chrono::sys_days(date_of(now)).time_since_epoch().count() * 86400 +
                   std::int64_t{now.hour} * 3600 + std::int64_t{now.minute} * 60 + now.second + wait.count();
    std::int64_t day = seconds / 86400, rest = seconds % 86400;
    Date date{std::chrono::sys_days(std::chrono::days(day))};
    return write_date(date) + "T" + write_time({static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60)}) +
           ":" + (rest % 60 < 10 ? "0" : "") + std::to_string(rest % 60);
}

}  // namespace

std::chrono::seconds backoff_after(std::int64_t failures, std::optional<std::chrono::seconds> retry_after) {
    constexpr std::chrono::seconds day{86400}, first{900};
    std::chrono::seconds wait = first;
    for (std::int64_t i = 1; i < failures && wait < day; ++i) wait *= 2;
    if (retry_after && *retry_after > wait) wait = *retry_after;
    return std::min(wait, day);
}

bool loses_most(std::int64_t before, std::int64_t after) { return before >= 20 && after * 2 < before; }

std::string body_hash(std::string_view body) {
    std::array<std::uint8_t, 32> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                       nullptr, 0);
    return hex(hash);
}

std::expected<bool, std::string> read_subscription(AppState& state, const HttpClient& client,
                                                   const SubscriptionRow& row) {
    if (!row.url) return false;  // an imported file has nothing to read again
    auto fail = [&](const std::string& error, std::optional<std::chrono::seconds> retry_after) -> std::expected<bool, std::string> {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        auto wait = backoff_after(row.failures + 1, retry_after);
        if (auto done = mark_failed(guard->db(), row.id, error, row.failures + 1, stamp_after(state, wait)); !done)
            return std::unexpected(done.error());
        return std::unexpected(error);
    };

    auto fetched = fetch_calendar(client, *row.url, row.etag, row.last_modified);
    if (!fetched) return fail(fetched.error().message, fetched.error().retry_after);
    ReadingMarks marks{state.now_text(), fetched->etag, fetched->last_modified, std::nullopt};
    auto keep_address = [&](Database& db) -> std::expected<void, std::string> {
        // A password in the address stays where the user wrote it.
        if (fetched->moved_to && row.url->find('@') == std::string::npos) return set_subscription_url(db, row.id, *fetched->moved_to);
        return {};
    };
    if (!fetched->unchanged) marks.body_hash = body_hash(fetched->body);
    if (fetched->unchanged || (marks.body_hash == row.body_hash && !row.held_count)) {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        if (auto done = mark_unchanged(guard->db(), row.id, marks); !done) return std::unexpected(done.error());
        if (auto done = keep_address(guard->db()); !done) return std::unexpected(done.error());
        return false;
    }
    auto calendar = read_calendar(fetched->body);
    if (!calendar) return fail(calendar.error(), std::nullopt);

    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    if (auto done = keep_address(guard->db()); !done) return std::unexpected(done.error());
    const auto count = static_cast<std::int64_t>(calendar->event_count);
    if (loses_most(row.event_count, count) && !row.held_count) {
        if (auto done = mark_held(guard->db(), row.id, count, marks.now); !done) return std::unexpected(done.error());
        return false;
    }
    if (auto done = replace_events(guard->db(), row.id, *calendar, marks); !done) return std::unexpected(done.error());
    return true;
}

void refresh_due_subscriptions(AppState& state) {
    std::vector<SubscriptionRow> due;
    {
        auto guard = state.lock_db();
        if (!guard) return;
        auto rows = subscription_rows(guard->db());
        if (!rows) return;
        const std::string now = state.now_text();
        for (auto& row : *rows)
            if (row.url && (!row.next_try || *row.next_try <= now)) due.push_back(std::move(row));
    }
    if (due.empty()) return;
    for (const auto& row : due) (void)read_subscription(state, shared_http_client(), row);
    state.platform().emit_event("data-changed", {{"subscriptionId", nullptr}});
}

}  // namespace remdex
