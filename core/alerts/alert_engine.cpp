#include "core/alerts/alert_engine.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/alerts/notification_actions.h"
#include "core/db/deadline_ops.h"
#include "core/db/records.h"
#include "core/db/settings.h"
#include "core/db/snoozes.h"
#include "core/i18n/language.h"
#include "core/lib/dates.h"
#include "core/tray/tray.h"

namespace remdex {
namespace {

using namespace std::chrono;

constexpr std::int64_t imminent_key = -1000;
constexpr std::int64_t default_notify_hour = 9;
constexpr std::int64_t imminent_window_minutes = 65;
constexpr std::size_t grouping_threshold = 4;

struct Pending {
    std::int64_t deadline_id;  // for the notification's buttons
    std::string title;
    std::string body;
};

// Signed 64-bit decimal with an optional sign, nothing around it; 9 otherwise.
std::int64_t read_notify_hour(const std::optional<std::string>& value) {
    if (!value) return default_notify_hour;
    std::string_view text = *value;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return default_notify_hour;
    // Read the magnitude as negative so that the smallest 64-bit value fits.
    std::int64_t result = 0;
    for (char c : text) {
        std::int64_t digit = c - '0';
        if (result < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return default_notify_hour;
        result = result * 10 - digit;
    }
    if (negative) return result;
    if (result == std::numeric_limits<std::int64_t>::min()) return default_notify_hour;
    return -result;
}

bool already_notified(Database& db, std::int64_t id, const std::string& due_date, std::int64_t key) {
    auto query = db.cached("SELECT 1 FROM notified WHERE deadline_id = ?1 AND due_date = ?2 AND offset_key = ?3");
    if (!query) return false;  // a failed lookup counts as not sent
    Statement& q = **query;
    q.bind(1, id).bind(2, due_date).bind(3, key);
    auto row = q.step();
    bool found = row && *row;
    q.reset();
    return found;
}

// Records the keys in order; stops at the first failing insert, which is dropped.
void record(Database& db, std::int64_t id, const std::string& due_date, const std::vector<std::int64_t>& keys,
            const std::string& now) {
    for (std::int64_t key : keys) {
        auto done = db.run(
            "INSERT OR IGNORE INTO notified (deadline_id, due_date, offset_key, sent_at) VALUES (?1, ?2, ?3, ?4)",
            [&](Statement& q) { q.bind(1, id).bind(2, due_date).bind(3, key).bind(4, now); });
        if (!done) return;
    }
}

std::string day_reminder_body(std::int64_t days, const year_month_day& due, const Deadline& deadline) {
    std::string time_part;
    if (deadline.due_time) time_part = translate_fill(" à {time}", {{"time", format_time(*deadline.due_time)}});
    std::string body;
    if (days <= -2) {
        body = translate_fill("En retard de {n} jours", {{"n", std::to_string(-days)}});
    } else if (days == -1) {
        body = translate("En retard depuis hier");
    } else if (days == 0) {
        body = translate_fill("C'est aujourd'hui{a}", {{"a", time_part}});
    } else if (days == 1) {
        body = translate_fill("C'est demain{a}", {{"a", time_part}});
    } else if (days <= 60) {
        body = translate_fill("Dans {n} jours, le {date}{a}",
                              {{"n", std::to_string(days)}, {"date", format_date(due)}, {"a", time_part}});
    } else {
        body = translate_fill("Le {date}{a}", {{"date", format_date(due)}, {"a", time_part}});
    }
    // Hints are written in French: they only go with French texts.
    if (current_language() == Language::fr && deadline.hint && !deadline.hint->empty()) body += " · " + *deadline.hint;
    return body;
}

struct Moment {
    year_month_day today;
    std::string today_text;
    std::int64_t seconds = 0;  // since midnight
    int hour = 0;
    std::string stamp;
};

// Steps of one deadline: the counts, then at most an imminent-time alert and a day reminder.
// A snoozed deadline is still counted; it stays silent until the day it was put off to, from
// the reminder hour (the hour as set then, not when it was put off).
void examine(Database& db, const Deadline& deadline, const Snooze* snooze, const Moment& now, bool notifications_on,
             bool day_reminders_suppressed, AlertCounts& counts, std::vector<Pending>& queue) {
    auto due = read_date(deadline.due_date);
    if (!due) return;
    std::int64_t days = (sys_days(*due) - sys_days(now.today)).count();
    bool is_agenda = deadline.category == "agenda";
    if (!is_agenda) {
        if (days <= 7) ++counts.urgent;
        if (days < 0) ++counts.overdue;
    }
    if (snooze && (now.today_text < snooze->until || day_reminders_suppressed)) return;
    const bool back_from_snooze = snooze != nullptr;

    if (days == 0 && notifications_on && deadline.due_time) {
        if (auto time = read_time(*deadline.due_time)) {
            const std::int64_t at = seconds_of(*time);
            std::int64_t minutes = (at - now.seconds) / 60;  // truncated toward zero
            if (minutes >= 1 && minutes <= imminent_window_minutes &&
                !already_notified(db, deadline.id, deadline.due_date, imminent_key)) {
                queue.push_back({deadline.id, deadline.title,
                                 translate_fill("Dans {n} min, à {time}", {{"n", std::to_string(minutes)},
                                                                           {"time", format_time(*deadline.due_time)}})});
                record(db, deadline.id, deadline.due_date, {imminent_key}, now.stamp);
            }
        }
    }

    if (back_from_snooze) (void)clear_snooze(db, deadline.id);
    if (day_reminders_suppressed || (days < 0 && is_agenda)) return;
    std::int64_t key = 0;
    std::vector<std::int64_t> keys;
    if (days >= 0) {
        for (std::int64_t offset : deadline.reminders)
            if (offset >= days) keys.push_back(offset);
        if (!keys.empty()) key = *std::ranges::min_element(keys);
        else if (!back_from_snooze) return;
    } else {
        key = -1 - (-days - 1) / 3;  // days 1–3 overdue: -1, days 4–6: -2, …
        keys = {key};
    }
    // Back from a snooze it is reminded once more, whatever was already sent for this date.
    if (!back_from_snooze && already_notified(db, deadline.id, deadline.due_date, key)) return;
    queue.push_back({deadline.id, deadline.title, day_reminder_body(days, *due, deadline)});
    record(db, deadline.id, deadline.due_date, keys, now.stamp);
}

void show(Platform& platform, const std::vector<Pending>& queue) {
    if (queue.size() < grouping_threshold) {
        for (const Pending& p : queue)
            platform.show_notification(p.title, p.body, deadline_notification_actions(p.deadline_id));
        return;
    }
    std::string titles;
    for (const Pending& p : queue) {
        if (!titles.empty()) titles += " · ";
        titles += p.title;
    }
    platform.show_notification(
        translate_fill("{n} échéances demandent votre attention", {{"n", std::to_string(queue.size())}}), titles,
        grouped_notification_actions());
}

}  // namespace

std::expected<void, std::string> snooze_reminders(AppState& state, std::int64_t deadline_id) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    auto tomorrow = add_days(date_of(state.clock().now()), 1);
    if (!tomorrow) return std::unexpected(std::string("Date invalide"));
    return put_off_reminders(guard->db(), deadline_id, write_date(*tomorrow));
}

nlohmann::ordered_json to_json(const AlertCounts& counts) {
    nlohmann::ordered_json j;
    j["urgent"] = counts.urgent;
    j["overdue"] = counts.overdue;
    return j;
}

AlertCounts refresh_alerts(AppState& state) {
    AlertCounts counts;
    std::vector<Pending> queue;
    {
        auto guard = state.lock_db();
        if (!guard) return counts;
        Database& db = guard->db();

        LocalTime local = state.clock().now();
        Moment now;
        now.today = date_of(local);
        now.seconds = std::int64_t{local.hour} * 3600 + std::int64_t{local.minute} * 60 + local.second;
        now.hour = local.hour;
        now.stamp = format_stamp(local);
        now.today_text = now.stamp.substr(0, 10);

        // Exactly "0" switches reminders off; anything else, or nothing, means on.
        bool notifications_on = get_setting(db, "notifications") != std::optional<std::string>("0");
        std::int64_t notify_hour = read_notify_hour(get_setting(db, "notify_hour"));
        bool suppressed = !notifications_on || now.hour < notify_hour;

        // One transaction for the whole pass: thousands of small reads and the records share
        // one lock of the file instead of taking it each, and the records land together.
        bool in_transaction = db.execute_batch("BEGIN").has_value();

        (void)roll_weekly_forward(db, format_date(local));

        // A failed read of the snoozes counts as none: reminders come rather than never.
        auto snoozes = standing_snoozes(db).value_or(std::map<std::int64_t, Snooze>{});
        auto deadlines = query_active_deadlines(db);
        if (deadlines) {
            for (const Deadline& deadline : *deadlines) {
                auto snooze = snoozes.find(deadline.id);
                examine(db, deadline, snooze == snoozes.end() ? nullptr : &snooze->second, now, notifications_on,
                        suppressed, counts, queue);
            }
        }
        if (in_transaction && !db.execute_batch("COMMIT")) {
            (void)db.execute_batch("ROLLBACK");
            // Nothing was recorded: what we showed now would come again at the next refresh.
            queue.clear();
        }
    }
    // Recorded before shown: a notification the desktop loses is not retried.
    show(state.platform(), queue);
    update_indicators(state, counts.urgent);
    state.platform().emit_event("alerts-updated", to_json(counts));
    return counts;
}

}  // namespace remdex
