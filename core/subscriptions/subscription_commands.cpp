#include "core/subscriptions/subscription_commands.h"

#include "core/lib/unicode_text.h"
#include "core/net/http_client.h"
#include "core/subscriptions/fetch.h"
#include "core/subscriptions/ical_reader.h"
#include "core/subscriptions/occurrences.h"
#include "core/subscriptions/refresh.h"
#include "core/subscriptions/subscription_store.h"

namespace remdex {
namespace {

// Longest stretch of days one call may ask for: the agenda asks for the weeks it shows.
constexpr std::int64_t longest_range_days = 2 * 366;

std::string name_or_default(const std::string& name) {
    auto trimmed = trim_white_space(name);
    return trimmed.empty() ? std::string("Agenda") : std::string(trimmed);
}

void announce(AppState& state, std::optional<std::int64_t> id) {
    state.platform().emit_event("data-changed",
                                {{"subscriptionId", id ? ordered_json(*id) : ordered_json(nullptr)}});
}

CommandResult row_json(Database& db, std::int64_t id) {
    auto row = subscription_row(db, id);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(std::string("Agenda introuvable"));
    return subscription_json(**row);
}

CommandResult list_json(AppState& state) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    auto rows = subscription_rows(guard->db());
    if (!rows) return std::unexpected(rows.error());
    ordered_json list = ordered_json::array();
    for (const auto& row : *rows) list.push_back(subscription_json(row));
    return list;
}

ordered_json text_or_null(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

ordered_json text_or_null(const std::string& text) { return text.empty() ? ordered_json(nullptr) : ordered_json(text); }

}  // namespace

CommandResult command_calendar_subscribe(AppState& state, const Args& args) {
    const std::string url(trim_white_space(args.text("url")));
    if (auto checked = addresses_to_read(url); !checked) return std::unexpected(checked.error());
    auto fetched = fetch_calendar(shared_http_client(), url, std::nullopt, std::nullopt);
    if (!fetched) return std::unexpected(fetched.error().message);
    auto calendar = read_calendar(fetched->body);
    if (!calendar) return std::unexpected(calendar.error());

    std::int64_t id = 0;
    CommandResult answer;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        std::string kept = fetched->moved_to && url.find('@') == std::string::npos ? *fetched->moved_to : url;
        auto inserted = insert_subscription(guard->db(), name_or_default(args.text("name")), kept,
                                            args.text("themeId"), state.now_text());
        if (!inserted) return std::unexpected(inserted.error());
        id = *inserted;
        ReadingMarks marks{state.now_text(), fetched->etag, fetched->last_modified, body_hash(fetched->body)};
        if (auto done = replace_events(guard->db(), id, *calendar, marks); !done) {
            (void)delete_subscription(guard->db(), id);
            return std::unexpected(done.error());
        }
        answer = row_json(guard->db(), id);
    }
    announce(state, id);
    return answer;
}

CommandResult command_calendar_import(AppState& state, const Args& args) {
    auto calendar = read_calendar(args.text("text"));
    if (!calendar) return std::unexpected(calendar.error());
    const std::string name = name_or_default(args.text("name"));
    std::int64_t id = 0;
    CommandResult answer;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        auto existing = imported_named(guard->db(), name);
        if (!existing) return std::unexpected(existing.error());
        if (*existing) {
            id = (*existing)->id;
            if (auto done = set_subscription_theme(guard->db(), id, args.text("themeId")); !done)
                return std::unexpected(done.error());
        } else {
            auto inserted = insert_subscription(guard->db(), name, std::nullopt, args.text("themeId"), state.now_text());
            if (!inserted) return std::unexpected(inserted.error());
            id = *inserted;
        }
        ReadingMarks marks{state.now_text(), std::nullopt, std::nullopt, std::nullopt};
        if (auto done = replace_events(guard->db(), id, *calendar, marks); !done) return std::unexpected(done.error());
        answer = row_json(guard->db(), id);
    }
    announce(state, id);
    return answer;
}

CommandResult command_calendar_subscriptions(AppState& state, const Args&) { return list_json(state); }

CommandResult command_calendar_refresh(AppState& state, const Args& args) {
    auto only = args.integer_or_null("id");
    std::vector<SubscriptionRow> rows;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        auto all = subscription_rows(guard->db());
        if (!all) return std::unexpected(all.error());
        for (auto& row : *all)
            if (!only || row.id == *only) rows.push_back(std::move(row));
    }
    if (only && rows.empty()) return std::unexpected(std::string("Agenda introuvable"));
    // "Read again now" ignores the backoff; each failure stays on its own calendar's row.
    for (const auto& row : rows) (void)read_subscription(state, shared_http_client(), row);
    if (!rows.empty()) announce(state, only);
    return list_json(state);
}

CommandResult command_calendar_unsubscribe(AppState& state, const Args& args) {
    const auto id = args.integer("id");
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        auto row = subscription_row(guard->db(), id);
        if (!row) return std::unexpected(row.error());
        if (!*row) return ordered_json(nullptr);
        if (auto done = delete_subscription(guard->db(), id); !done) return std::unexpected(done.error());
    }
    announce(state, id);
    return ordered_json(nullptr);
}

CommandResult command_calendar_occurrences(AppState& state, const Args& args) {
    auto from = read_date(args.text("from")), to = read_date(args.text("to"));
    if (!from || !to) return std::unexpected(std::string("Date invalide"));
    if (days_between(*from, *to) > longest_range_days) return std::unexpected(std::string("Période trop longue"));
    std::vector<CalendarVersion> versions;
    std::vector<StoredCalendar> loaded;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        auto read = calendar_versions(guard->db());
        if (!read) return std::unexpected(read.error());
        versions = std::move(*read);
        for (const auto& key : calendars_to_load(versions)) {
            auto stored = stored_calendar(guard->db(), key);
            if (!stored) return std::unexpected(stored.error());
            loaded.push_back(std::move(*stored));
        }
    }
    auto list = expand_occurrences(versions, std::move(loaded), write_date(*from), write_date(*to));
    ordered_json answer = ordered_json::array();
    for (const auto& o : list) {
        ordered_json item;
        item["subscriptionId"] = o.subscription_id;
        item["uid"] = o.uid;
        item["title"] = o.title;
        item["date"] = o.date;
        item["time"] = text_or_null(o.time);
        item["endDate"] = text_or_null(o.end_date);
        item["endTime"] = text_or_null(o.end_time);
        item["location"] = text_or_null(o.location);
        item["description"] = text_or_null(o.description);
        answer.push_back(std::move(item));
    }
    return answer;
}

}  // namespace remdex
