// The alert refresh on a real database file with a fixed clock: which reminders are shown,
// what is recorded in `notified`, the counts, the grouping, the indicators and the event;
// the alert commands; the notification identity files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core/alerts/alert_engine.h"
#include "core/alerts/notification_actions.h"
#include "core/alerts/notification_identity.h"
#include "core/app/shell_events.h"
#include "core/db/schema.h"
#include "core/db/settings.h"
#include "core/i18n/language.h"
#include "core/lib/desktop_entry.h"
#include "core/lib/commands.h"
#include "core/tray/tray_image.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::at;
using remdex::testing::TempFolder;
using remdex::testing::TestApp;

namespace remdex::assets {
// Declared here so that the identity test can compare the icon written to disk with the embedded
// octets.
std::span<const unsigned char> find_embedded(std::string_view name);
}

namespace {

// One row of the deadlines table. The due date has no useful default, so each test gives one.
// Designated initialisers must follow this field order, or the code does not compile. The default
// reminders matter in many cases below: a deadline due tomorrow has reached offsets 30, 7 and 1,
// but not 0.
struct Seed {
    std::string title = "Contrôle technique";
    std::string due_date;
    std::optional<std::string> due_time;
    std::string reminders = "[30,7,1,0]";
    std::string category = "vehicule";
    std::optional<std::string> hint;
    std::string status = "active";
};

// Writes the row with plain SQL rather than through a command, so tests can store dates and times
// that do not parse, and no refresh is started behind their back. Returns the new row's id, which
// the notified and snoozes tables refer to.
std::int64_t insert(Database& db, const Seed& s) {
    auto q = db.prepare(
        "INSERT INTO deadlines (kind, title, category, due_date, due_time, reminders, hint, status, created_at, updated_at)"
        " VALUES ('ct', ?1, ?2, ?3, ?4, ?5, ?6, ?7, '2026-01-01T00:00:00', '2026-01-01T00:00:00')");
    EXPECT_TRUE(q) << q.error();
    q->bind(1, s.title).bind(2, s.category).bind(3, s.due_date).bind(4, s.due_time).bind(5, s.reminders);
    q->bind(6, s.hint).bind(7, s.status);
    auto done = q->run();
    EXPECT_TRUE(done) << done.error();
    return db.last_insert_rowid();
}

// Puts in place the record an earlier refresh would have left. The sent_at text is a filler,
// because these tests read back only the keys and the number of rows.
void mark_sent(Database& db, std::int64_t id, const std::string& due_date, std::int64_t key) {
    auto q = db.prepare("INSERT INTO notified (deadline_id, due_date, offset_key, sent_at) VALUES (?1, ?2, ?3, 'x')");
    q->bind(1, id).bind(2, due_date).bind(3, key);
    EXPECT_TRUE(q->run());
}

// The keys recorded for one due date. Zero and positive keys are reminder offsets in days, -1, -2
// and -3 are successive overdue periods, and -1000 is the imminent-time alert. Filtering by due
// date as well as by id keeps apart the rounds of a deadline whose date has moved.
std::set<std::int64_t> sent_keys(Database& db, std::int64_t id, const std::string& due_date) {
    auto q = db.prepare("SELECT offset_key FROM notified WHERE deadline_id = ?1 AND due_date = ?2");
    q->bind(1, id).bind(2, due_date);
    std::set<std::int64_t> keys;
    while (q->step().value_or(false)) keys.insert(q->column_int64(0));
    return keys;
}

using Shown = std::vector<std::pair<std::string, std::string>>;

// Keeps title and body in the order shown and drops the buttons, which have tests of their own.
Shown shown(const HeadlessPlatform& platform) {
    Shown result;
    for (const auto& n : platform.notifications()) result.emplace_back(n.title, n.body);
    return result;
}

// The current language is set through a free function and outlives a TestApp, so it is reset on
// both sides of each test. Otherwise a test that ended in Dutch would change the texts the next
// one expects.
class Alerts : public ::testing::Test {
protected:
    void SetUp() override { set_language(""); }
    void TearDown() override { set_language(""); }
};

}  // namespace

// One deadline, one refresh: what is shown and which keys end up recorded.
TEST_F(Alerts, ReminderRules) {
    // Each case starts with an optional history, runs one refresh and compares both what was shown
    // and what is stored. A reminder that is shown but not recorded would repeat, and one recorded
    // but not shown would be lost, so the two are checked together.
    struct Case {
        const char* name;
        const char* now;
        Seed seed;
        // Keys put in notified before the refresh. They are expected again in recorded, which
        // lists the whole set afterwards and not only the additions.
        std::vector<std::int64_t> already_sent;
        // Values are text because several cases store an hour that is no whole number: "9.5" and
        // "soir" both act as 9, while "-5" is accepted and is reached at any time of day.
        std::vector<std::pair<const char*, const char*>> settings;  // notifications, notify_hour, lang
        // Order matters here: when both fire in one refresh, the imminent alert comes before the
        // day reminder.
        Shown expected;
        std::set<std::int64_t> recorded;
    };
    // Offsets worked through: on 10 March a deadline of 15 March is 5 days away, so of 30, 7 and 1
    // the offsets 30 and 7 are reached. Only 7, the smaller, decides whether something is shown.
    // If 7 is new, one notification appears and both keys are recorded; if 7 was sent already,
    // nothing appears and 30 is not added.
    const std::string T = "Contrôle technique";
    // Overdue days fall into periods of three: days 1 to 3 have key -1, days 4 to 6 have -2, and
    // day 7 opens -3. Imminent minutes are cut down to whole ones: 19:24:01 to 20:30 is 65 min 59
    // s and counts as 65, 19:24:00 gives 66 and is too early, and 30 seconds give 0, which is no
    // alert.
    const Case cases[] = {
        // Offsets: the smallest reached one is tested, all reached ones are recorded.
        {"five days ahead", "2026-03-10T09:00:00", {.due_date = "2026-03-15", .reminders = "[30,7,1]"}, {}, {},
         {{T, "Dans 5 jours, le 15 mars 2026"}}, {30, 7}},
        {"smallest reached already sent", "2026-03-10T09:00:00", {.due_date = "2026-03-15", .reminders = "[30,7,1]"},
         {7}, {}, {}, {7}},
        {"offset added after the larger ones fired", "2026-03-10T09:00:00",
         {.due_date = "2026-03-15", .reminders = "[30,7,1]"}, {30}, {}, {{T, "Dans 5 jours, le 15 mars 2026"}}, {30, 7}},
        {"offsets in any order", "2026-03-10T09:00:00", {.due_date = "2026-03-15", .reminders = "[1,30,7]"}, {}, {},
         {{T, "Dans 5 jours, le 15 mars 2026"}}, {30, 7}},
        {"no offset reached yet", "2026-03-10T09:00:00", {.due_date = "2026-04-19", .reminders = "[30,7,1]"}, {}, {},
         {}, {}},
        {"tomorrow with a time", "2026-03-10T09:00:00",
         {.due_date = "2026-03-11", .due_time = "14:30", .reminders = "[1]"}, {}, {}, {{T, "C'est demain à 14h30"}}, {1}},
        {"time stored without a colon", "2026-03-10T09:00:00",
         {.due_date = "2026-03-11", .due_time = "9", .reminders = "[1]"}, {}, {}, {{T, "C'est demain à 9h"}}, {1}},
        {"appointment today, offset 0", "2026-03-10T09:00:00",
         {.due_date = "2026-03-10", .due_time = "14:30", .reminders = "[0]", .category = "agenda"}, {}, {},
         {{T, "C'est aujourd'hui à 14h30"}}, {0}},
        {"60 days ahead", "2026-03-10T09:00:00", {.due_date = "2026-05-09", .reminders = "[90]"}, {}, {},
         {{T, "Dans 60 jours, le 9 mai 2026"}}, {90}},
        {"61 days ahead", "2026-03-10T09:00:00", {.due_date = "2026-05-10", .due_time = "08:00", .reminders = "[90]"},
         {}, {}, {{T, "Le 10 mai 2026 à 8h"}}, {90}},
        {"negative offset never reached before the day", "2026-03-10T09:00:00",
         {.due_date = "2026-03-12", .reminders = "[-1]"}, {}, {}, {}, {}},
        // Overdue: every three days, offsets or not; appointments never.
        {"overdue since yesterday", "2026-03-10T09:00:00", {.due_date = "2026-03-09", .reminders = "[]"}, {}, {},
         {{T, "En retard depuis hier"}}, {-1}},
        {"overdue day 3, same period", "2026-03-10T09:00:00", {.due_date = "2026-03-07", .reminders = "[]"}, {-1}, {},
         {}, {-1}},
        {"overdue day 4, next period", "2026-03-10T09:00:00", {.due_date = "2026-03-06", .reminders = "[]"}, {-1}, {},
         {{T, "En retard de 4 jours"}}, {-1, -2}},
        {"overdue day 7", "2026-03-10T09:00:00", {.due_date = "2026-03-03"}, {}, {}, {{T, "En retard de 7 jours"}}, {-3}},
        {"overdue appointment", "2026-03-10T09:00:00", {.due_date = "2026-03-09", .category = "agenda"}, {}, {}, {}, {}},
        // The two settings.
        {"notifications off", "2026-03-10T09:00:00", {.due_date = "2026-03-11"}, {}, {{"notifications", "0"}}, {}, {}},
        {"notifications 00 is on", "2026-03-10T09:00:00", {.due_date = "2026-03-11"}, {}, {{"notifications", "00"}},
         {{T, "C'est demain"}}, {30, 7, 1}},
        {"notifications empty is on", "2026-03-10T09:00:00", {.due_date = "2026-03-11"}, {}, {{"notifications", ""}},
         {{T, "C'est demain"}}, {30, 7, 1}},
        {"before the default hour", "2026-03-10T08:59:59", {.due_date = "2026-03-11"}, {}, {}, {}, {}},
        {"notify_hour 24 never", "2026-03-10T23:59:00", {.due_date = "2026-03-11"}, {}, {{"notify_hour", "24"}}, {}, {}},
        {"notify_hour 0 at midnight", "2026-03-10T00:00:00", {.due_date = "2026-03-11"}, {}, {{"notify_hour", "0"}},
         {{T, "C'est demain"}}, {30, 7, 1}},
        {"notify_hour negative", "2026-03-10T00:30:00", {.due_date = "2026-03-11"}, {}, {{"notify_hour", "-5"}},
         {{T, "C'est demain"}}, {30, 7, 1}},
        {"notify_hour +20 at 19:59", "2026-03-10T19:59:00", {.due_date = "2026-03-11"}, {}, {{"notify_hour", "+20"}},
         {}, {}},
        {"notify_hour unparsable is 9 (before)", "2026-03-10T08:30:00", {.due_date = "2026-03-11"}, {},
         {{"notify_hour", "9.5"}}, {}, {}},
        {"notify_hour unparsable is 9 (after)", "2026-03-10T09:00:00", {.due_date = "2026-03-11"}, {},
         {{"notify_hour", "soir"}}, {{T, "C'est demain"}}, {30, 7, 1}},
        {"notify_hour beyond 64 bits is 9", "2026-03-10T09:00:00", {.due_date = "2026-03-11"}, {},
         {{"notify_hour", "99999999999999999999"}}, {{T, "C'est demain"}}, {30, 7, 1}},
        {"notify_hour smallest 64-bit value", "2026-03-10T00:00:00", {.due_date = "2026-03-11"}, {},
         {{"notify_hour", "-9223372036854775808"}}, {{T, "C'est demain"}}, {30, 7, 1}},
        // The imminent-time alert: 1 to 65 whole minutes, notify_hour plays no part.
        {"imminent at 19:59 with notify_hour 20", "2026-03-10T19:59:00",
         {.due_date = "2026-03-10", .due_time = "20:30", .category = "agenda"}, {}, {{"notify_hour", "20"}},
         {{T, "Dans 31 min, à 20h30"}}, {-1000}},
        {"imminent 65 min", "2026-03-10T19:25:00", {.due_date = "2026-03-10", .due_time = "20:30"}, {},
         {{"notify_hour", "24"}}, {{T, "Dans 65 min, à 20h30"}}, {-1000}},
        {"imminent 65 min 59 s", "2026-03-10T19:24:01", {.due_date = "2026-03-10", .due_time = "20:30"}, {},
         {{"notify_hour", "24"}}, {{T, "Dans 65 min, à 20h30"}}, {-1000}},
        {"imminent 66 min too early", "2026-03-10T19:24:00", {.due_date = "2026-03-10", .due_time = "20:30"}, {},
         {{"notify_hour", "24"}}, {}, {}},
        {"imminent 1 min", "2026-03-10T20:29:00", {.due_date = "2026-03-10", .due_time = "20:30"}, {},
         {{"notify_hour", "24"}}, {{T, "Dans 1 min, à 20h30"}}, {-1000}},
        {"imminent 30 s is 0 min", "2026-03-10T20:29:30", {.due_date = "2026-03-10", .due_time = "20:30"}, {},
         {{"notify_hour", "24"}}, {}, {}},
        {"imminent time passed", "2026-03-10T20:31:00", {.due_date = "2026-03-10", .due_time = "20:30"}, {},
         {{"notify_hour", "24"}}, {}, {}},
        {"imminent already sent", "2026-03-10T20:00:00", {.due_date = "2026-03-10", .due_time = "20:30"}, {-1000},
         {{"notify_hour", "24"}}, {}, {-1000}},
        {"imminent with notifications off", "2026-03-10T20:00:00", {.due_date = "2026-03-10", .due_time = "20:30"}, {},
         {{"notifications", "0"}}, {}, {}},
        {"imminent only on the day", "2026-03-10T23:30:00", {.due_date = "2026-03-11", .due_time = "00:10"}, {},
         {{"notify_hour", "24"}}, {}, {}},
        {"imminent first, then the day reminder", "2026-03-10T09:00:00",
         {.due_date = "2026-03-10", .due_time = "10:00", .reminders = "[0]"}, {}, {},
         {{T, "Dans 60 min, à 10h"}, {T, "C'est aujourd'hui à 10h"}}, {0, -1000}},
        {"unparsable time: no imminent alert", "2026-03-10T09:00:00",
         {.due_date = "2026-03-10", .due_time = "9h30", .reminders = "[]"}, {}, {}, {}, {}},
        // Dates that do not parse are skipped; a missing leading zero is fine.
        {"due date does not parse", "2026-03-10T09:00:00", {.due_date = "le 11 mars"}, {}, {}, {}, {}},
        {"due date without leading zeros", "2026-03-10T09:00:00", {.due_date = "2026-3-11"}, {}, {},
         {{T, "C'est demain"}}, {30, 7, 1}},
        {"done deadlines are not looked at", "2026-03-10T09:00:00", {.due_date = "2026-03-09", .status = "done"}, {}, {},
         {}, {}},
        // Languages and hints.
        {"hint on a French body", "2026-03-10T09:00:00", {.due_date = "2026-03-15", .hint = "Prenez la carte grise"},
         {}, {}, {{T, "Dans 5 jours, le 15 mars 2026 · Prenez la carte grise"}}, {30, 7}},
        {"empty hint adds nothing", "2026-03-10T09:00:00", {.due_date = "2026-03-15", .hint = ""}, {}, {},
         {{T, "Dans 5 jours, le 15 mars 2026"}}, {30, 7}},
        {"English body, no hint", "2026-03-10T09:00:00",
         {.due_date = "2026-03-15", .due_time = "09:30", .hint = "Prenez la carte grise"}, {}, {{"lang", "en"}},
         {{T, "In 5 days, on 15 March 2026 at 9:30"}}, {30, 7}},
        {"Dutch body, no hint", "2026-03-10T09:00:00", {.due_date = "2026-03-07", .hint = "Bel de garage"}, {},
         {{"lang", "nl"}}, {{T, "3 dagen te laat"}}, {-1}},
        {"Dutch imminent", "2026-03-10T14:00:00", {.due_date = "2026-03-10", .due_time = "14:45"}, {},
         {{"lang", "nl"}, {"notify_hour", "24"}}, {{T, "Over 45 min, om 14:45"}}, {-1000}},
        {"English today", "2026-03-10T09:00:00", {.due_date = "2026-03-10"}, {}, {{"lang", "en"}}, {{T, "It's today"}},
         {30, 7, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new application with its own database for each case, so records and settings of one
        // case cannot silence the next.
        TestApp app(c.now);
        // An earlier case may have switched to English or Dutch; without this reset, the cases
        // that name no language would be compared with the wrong texts.
        set_language("");
        for (const auto& [key, value] : c.settings) {
            ASSERT_TRUE(put_setting(app.db(), key, value));
            // The stored setting and the current language are changed together, so they agree when
            // the texts are built.
            if (std::string(key) == "lang") set_language(value);
        }
        std::int64_t id = insert(app.db(), c.seed);
        for (std::int64_t key : c.already_sent) mark_sent(app.db(), id, c.seed.due_date, key);

        refresh_alerts(*app.state);
        EXPECT_EQ(shown(app.platform), c.expected);
        // Looked up by the due date exactly as it was stored. The case "2026-3-11" therefore also
        // checks that the records keep that text and not a form with zeros added.
        EXPECT_EQ(sent_keys(app.db(), id, c.seed.due_date), c.recorded);
    }
}

// Today is 10 March. Counted as urgent are 1, 9, 10 and 17 March and the "Agenda" row of 11 March,
// which makes 5: the window ends 7 days ahead, so 18 March is outside. The first two are overdue.
// The lowercase agenda rows, the unreadable date and the finished deadline are left out of both
// numbers.
TEST_F(Alerts, CountsLeaveAgendaOutAndGoToTheEventAndIndicators) {
    TestApp app("2026-03-10T09:00:00");
    // With notifications off, the counts, the event, the badge and the tray must still be brought
    // up to date; only the notifications stop.
    ASSERT_TRUE(put_setting(app.db(), "notifications", "0"));
    const std::pair<const char*, const char*> seeds[] = {
        {"2026-03-01", "vehicule"}, {"2026-03-09", "sante"},  {"2026-03-10", "impots"},  {"2026-03-17", "maison"},
        {"2026-03-18", "maison"},   {"2026-03-05", "agenda"}, {"2026-03-12", "agenda"},  {"not a date", "maison"},
        {"2026-03-11", "Agenda"} /* not exactly agenda: counted */,
    };
    for (const auto& [due, category] : seeds) insert(app.db(), {.due_date = due, .category = category});
    // Overdue by its date but finished: it would raise both counts if the status were ignored.
    insert(app.db(), {.due_date = "2026-03-01", .status = "done"});

    AlertCounts counts = refresh_alerts(*app.state);
    EXPECT_EQ(counts.urgent, 5);
    EXPECT_EQ(counts.overdue, 2);

    auto events = app.platform.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "alerts-updated");
    EXPECT_EQ(events[0].payload.dump(), R"({"urgent":5,"overdue":2})");  // member order reaches the page
    EXPECT_EQ(to_json(counts).dump(), R"({"urgent":5,"overdue":2})");

    auto recorded = app.platform.recorded();
    // The badge shows the urgent number alone. Overdue deadlines are already part of it, so adding
    // them would give 7.
    EXPECT_EQ(recorded["badge"]["count"], 5);
    EXPECT_EQ(recorded["tray"]["tooltip"], "Remdex — 5 échéances demandent votre attention");
    EXPECT_TRUE(app.platform.notifications().empty());
}

// An empty database still gets a full pass: the tray receives its image and calm tooltip, and the
// page receives its event with zeros. Skipping these would leave old numbers on display after the
// last deadline is finished.
TEST_F(Alerts, NothingActiveGivesZerosPlainTrayAndNoBadge) {
    TestApp app;
    AlertCounts counts = refresh_alerts(*app.state);
    EXPECT_EQ(counts.urgent, 0);
    EXPECT_EQ(counts.overdue, 0);
    auto recorded = app.platform.recorded();
    EXPECT_TRUE(recorded["badge"].is_null());
    EXPECT_EQ(recorded["tray"]["tooltip"], "Remdex — tout est en ordre");
    EXPECT_EQ(recorded["tray"]["image"]["width"], 64);
    EXPECT_TRUE(app.platform.notifications().empty());
    ASSERT_EQ(app.platform.events().size(), 1u);
}

// Follows one deadline through its life on a single database. On 10 March offset 7 fires and also
// records 30; on 13 March 7 is still the smallest reached, so nothing comes. On 14 March offset 1
// waits for 9h. On the day itself 1 is still the smallest, since 0 is not in the list. The day
// after, the overdue period -1 begins.
TEST_F(Alerts, ThirtySevenOneOverTheDays) {
    TestApp app("2026-03-10T09:00:00");
    std::int64_t id = insert(app.db(), {.due_date = "2026-03-15", .reminders = "[30,7,1]"});
    struct Step {
        const char* now;
        Shown expected;
    };
    const std::string T = "Contrôle technique";
    const Step steps[] = {
        {"2026-03-10T09:00:00", {{T, "Dans 5 jours, le 15 mars 2026"}}},
        {"2026-03-10T09:05:00", {}},
        {"2026-03-13T18:00:00", {}},
        {"2026-03-14T08:00:00", {}},
        {"2026-03-14T09:00:00", {{T, "C'est demain"}}},
        {"2026-03-14T21:00:00", {}},
        {"2026-03-15T09:00:00", {}},
        {"2026-03-16T09:00:00", {{T, "En retard depuis hier"}}},
    };
    // How many notifications earlier steps left. The platform keeps them all, so each step
    // compares only the part from this position on.
    std::size_t seen = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.now);
        // Only the clock moves; the application and its database stay, because the silence of a
        // step depends on what earlier steps recorded.
        app.clock.set(at(step.now));
        refresh_alerts(*app.state);
        auto all = shown(app.platform);
        EXPECT_EQ(Shown(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), step.expected);
        seen = all.size();
    }
    EXPECT_EQ(sent_keys(app.db(), id, "2026-03-15"), (std::set<std::int64_t>{30, 7, 1, -1}));
}

// Without offsets, the day before and the day itself are silent. 16 March is overdue day 1, then
// days 4 and 7 fall on 19 and 22 March, each opening a new three-day period. The two days after
// each alert belong to the same period and stay silent.
TEST_F(Alerts, EmptyRemindersOnlyWhenOverdueEveryThreeDays) {
    TestApp app("2026-03-14T09:00:00");
    insert(app.db(), {.due_date = "2026-03-15", .reminders = "[]"});
    std::vector<std::string> bodies;
    for (const char* day : {"2026-03-14", "2026-03-15", "2026-03-16", "2026-03-17", "2026-03-18", "2026-03-19",
                            "2026-03-20", "2026-03-21", "2026-03-22"}) {
        app.clock.set(at(std::string(day) + "T10:00:00"));
        std::size_t before = app.platform.notifications().size();
        refresh_alerts(*app.state);
        auto all = app.platform.notifications();
        // A dash marks a day without a notification, so the final list shows the rhythm day by day
        // and a shifted alert appears at its wrong place.
        bodies.push_back(all.size() > before ? all.back().body : "-");
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"-", "-", "En retard depuis hier", "-", "-", "En retard de 4 jours", "-",
                                                "-", "En retard de 7 jours"}));
}

// While notifications are off, reminders must not be recorded as sent. If the first refresh had
// stored keys 30, 7 and 1, switching back on at the same minute would show nothing and the
// reminder would be lost.
TEST_F(Alerts, SwitchedOffThenOnFiresWhatIsPending) {
    TestApp app("2026-03-10T09:00:00");
    ASSERT_TRUE(put_setting(app.db(), "notifications", "0"));
    std::int64_t id = insert(app.db(), {.due_date = "2026-03-11", .due_time = "09:30"});
    AlertCounts off = refresh_alerts(*app.state);
    // The deadline is still counted, and the event below still sent, although its reminder is held
    // back.
    EXPECT_EQ(off.urgent, 1);
    EXPECT_TRUE(app.platform.notifications().empty());
    EXPECT_TRUE(sent_keys(app.db(), id, "2026-03-11").empty());
    EXPECT_EQ(app.platform.events().size(), 1u);

    ASSERT_TRUE(put_setting(app.db(), "notifications", "1"));
    refresh_alerts(*app.state);
    EXPECT_EQ(shown(app.platform), (Shown{{"Contrôle technique", "C'est demain à 9h30"}}));
}

// A reminder may be shown only once its record is stored. If it were shown despite a failed
// commit, the next refresh would find no record and show it again.
TEST_F(Alerts, AFailedCommitShowsNothingAndTheNextRefreshShowsItOnce) {
    TestApp app("2026-03-10T09:00:00");
    std::int64_t id = insert(app.db(), {.due_date = "2026-03-11", .due_time = "09:30"});
    // A deferred foreign key broken by every record makes the refresh's COMMIT fail.
    ASSERT_TRUE(app.db().execute_batch(
        "CREATE TABLE commit_guard_parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE commit_guard (parent INTEGER REFERENCES commit_guard_parent(id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TRIGGER commit_guard_trigger AFTER INSERT ON notified BEGIN INSERT INTO commit_guard VALUES (7); END;"));
    // The trigger points each new record at parent 7, which does not exist. A deferred key is
    // checked only at COMMIT, so the inserts pass and the commit then fails. This needs a
    // connection on which SQLite enforces foreign keys.
    AlertCounts counts = refresh_alerts(*app.state);
    // The count does not depend on the failed write: the deadline is due tomorrow and is still
    // reported as urgent.
    EXPECT_EQ(counts.urgent, 1);
    EXPECT_TRUE(app.platform.notifications().empty());
    // The failed transaction leaves no rows behind; a partial set of keys would silence the retry
    // below.
    EXPECT_TRUE(sent_keys(app.db(), id, "2026-03-11").empty());

    ASSERT_TRUE(app.db().execute_batch("DROP TRIGGER commit_guard_trigger"));
    // Two refreshes at the same time of day: the first shows what was held back and records it,
    // the second finds the record and stays silent.
    refresh_alerts(*app.state);
    refresh_alerts(*app.state);
    EXPECT_EQ(shown(app.platform), (Shown{{"Contrôle technique", "C'est demain à 9h30"}}));
}

// Records belong to a deadline and a due date together, so moving the date starts a new round
// without deleting the old rows.
TEST_F(Alerts, ARolledForwardDeadlineIsRemindedAgain) {
    TestApp app("2026-03-10T09:00:00");
    std::int64_t id = insert(app.db(), {.due_date = "2026-03-11", .reminders = "[30,1]"});
    refresh_alerts(*app.state);
    ASSERT_EQ(app.platform.notifications().size(), 1u);

    // Completed the next day: the due date moves one year on; a month before it, the reminders start over.
    auto move = app.db().prepare("UPDATE deadlines SET due_date = '2027-03-11' WHERE id = ?1");
    move->bind(1, id);
    ASSERT_TRUE(move->run());
    // From 10 February to 11 March 2027 is 18 + 11 = 29 days, so offset 30 is reached and offset 1
    // is not. The first round, one day ahead, had reached both, which is why the two dates end
    // with different sets.
    app.clock.set(at("2027-02-10T09:00:00"));
    refresh_alerts(*app.state);
    ASSERT_EQ(app.platform.notifications().size(), 2u);
    EXPECT_EQ(app.platform.notifications()[1].body, "Dans 29 jours, le 11 mars 2027");
    EXPECT_EQ(sent_keys(app.db(), id, "2027-03-11"), (std::set<std::int64_t>{30}));
    EXPECT_EQ(sent_keys(app.db(), id, "2026-03-11"), (std::set<std::int64_t>{30, 1}));
}

// Three notifications stay separate and four become one, so the cases sit on both sides of that
// limit. The grouped body lists the titles alone, since a text such as "C'est demain" would not
// fit deadlines with different dates.
TEST_F(Alerts, FourOrMoreAreGroupedInOneNotification) {
    struct Case {
        int count;
        const char* lang;
        Shown expected;
    };
    const Case cases[] = {
        {3, "fr",
         {{"Échéance 1", "C'est demain"},
          {"Échéance 2", "Dans 2 jours, le 12 mars 2026"},
          {"Échéance 3", "Dans 3 jours, le 13 mars 2026"}}},
        {4, "fr", {{"4 échéances demandent votre attention", "Échéance 1 · Échéance 2 · Échéance 3 · Échéance 4"}}},
        {5, "fr",
         {{"5 échéances demandent votre attention",
           "Échéance 1 · Échéance 2 · Échéance 3 · Échéance 4 · Échéance 5"}}},
        {5, "en",
         {{"5 deadlines need your attention", "Échéance 1 · Échéance 2 · Échéance 3 · Échéance 4 · Échéance 5"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        TestApp app("2026-03-10T09:00:00");
        set_language(c.lang);
        // Inserted last first: the notifications follow the due dates.
        for (int i = c.count; i >= 1; --i) {
            // The number is glued to "2026-03-1", so 1 gives 11 March and 5 gives 15 March. This
            // holds for one digit only; 10 would make a date that does not exist.
            std::string due = "2026-03-1" + std::to_string(i);
            // Offset 30 is reached by dates 1 to 5 days ahead, so each deadline contributes
            // exactly one reminder.
            insert(app.db(), {.title = "Échéance " + std::to_string(i), .due_date = due, .reminders = "[30]"});
        }
        refresh_alerts(*app.state);
        EXPECT_EQ(shown(app.platform), c.expected);
    }
}

// The limit is applied to alerts, not to deadlines. A is due in 45 minutes and also reaches offset
// 0, which makes two alerts; with one each from B and C there are 4, so they are grouped and A is
// listed twice.
TEST_F(Alerts, AnImminentAlertAndADayReminderCountTwiceTowardsGrouping) {
    TestApp app("2026-03-10T09:00:00");
    insert(app.db(), {.title = "A", .due_date = "2026-03-10", .due_time = "09:45", .reminders = "[0]"});
    insert(app.db(), {.title = "B", .due_date = "2026-03-11", .reminders = "[1]"});
    insert(app.db(), {.title = "C", .due_date = "2026-03-11", .reminders = "[1]"});
    refresh_alerts(*app.state);
    auto got = shown(app.platform);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "4 échéances demandent votre attention");
    EXPECT_EQ(got[0].second, "A · A · B · C");
}

// The overdue deadline would give counts of 1 and 1 and a notification, so the zeros show that the
// refresh stopped at the lock. No event is sent and the tray and badge are not touched, so the
// page is not told that nothing is due.
TEST_F(Alerts, PoisonedLockGivesZerosAndDoesNothingElse) {
    TestApp app("2026-03-10T09:00:00");
    insert(app.db(), {.due_date = "2026-03-09"});
    // The guard is a temporary and is released at the end of this statement; what remains for the
    // refresh is the mark left by poison(), not a held lock.
    app.state->lock_db()->poison();
    AlertCounts counts = refresh_alerts(*app.state);
    EXPECT_EQ(counts.urgent, 0);
    EXPECT_EQ(counts.overdue, 0);
    auto recorded = app.platform.recorded();
    EXPECT_TRUE(recorded["notifications"].empty());
    EXPECT_TRUE(recorded["events"].empty());
    EXPECT_TRUE(recorded["badge"].is_null());
    EXPECT_EQ(recorded["tray"]["tooltip"], "");
}

// Looks at the application from inside show_notification, the one moment when both promises can be
// checked: the records are committed, and the database lock is free. A notification shown under
// the lock could stall other users of the database for as long as the desktop takes.
TEST_F(Alerts, RecordsBeforeShowingAndShowsWithoutTheLock) {
    // The headless platform cannot be extended, so wrap it: every call but the notification is passed on.
    struct Probe final : Platform {
        explicit Probe(HeadlessPlatform& inner, std::filesystem::path database) : inner(inner), database(database) {}
        HeadlessPlatform& inner;
        std::filesystem::path database;
        // Set after construction, since AppState needs the platform first and the probe needs the
        // state only once a notification is shown.
        AppState* state = nullptr;
        // One entry per notification; -1 means that the count could not be read, which no expected
        // value matches.
        std::vector<std::int64_t> rows_when_shown;
        std::vector<bool> lock_free_when_shown;
        // The destructor of a future made by std::async waits for its thread. Kept as a local in
        // show_notification, it would hang there whenever the refresh still held the lock that the
        // thread is waiting for.
        std::vector<std::future<void>> lockers;  // outlive the refresh, whatever happens

        void show_notification(const std::string& title, const std::string& body,
                               const NotificationActions& actions) override {
            // A second connection to the same file sees committed rows only. Counting through the
            // application's own connection would also see rows of a transaction still open.
            auto other = Database::open(database);
            auto count = (*other)->prepare("SELECT COUNT(*) FROM notified");
            rows_when_shown.push_back(count->step().value_or(false) ? count->column_int64(0) : -1);
            // Shared with the thread, which may still be waiting when this call gives up after its
            // time limit; a plain local would be gone by then.
            auto locked = std::make_shared<std::atomic<bool>>(false);
            // The attempt comes from another thread because the refresh runs on this one: a lock
            // it still holds keeps the other thread waiting.
            lockers.push_back(std::async(std::launch::async, [this, locked] {
                if (state->lock_db()) *locked = true;
            }));
            // If the lock is held, the wait ends after 5 seconds with locked still false, so the
            // test reports a failure instead of hanging.
            lockers.back().wait_for(std::chrono::seconds(5));
            lock_free_when_shown.push_back(*locked);
            inner.show_notification(title, body, actions);
        }
        // From here on, calls are passed on unchanged. A class with a pure virtual function left
        // open cannot be created, so each of those needs an override here; choose_file keeps the
        // version Platform provides.
        void show_main_window() override { inner.show_main_window(); }
        void hide_main_window() override { inner.hide_main_window(); }
        std::expected<void, std::string> create_tray(const RgbaImage& i, const std::string& t,
                                                     const std::vector<TrayMenuItem>& m) override {
            return inner.create_tray(i, t, m);
        }
        void set_tray_image(const RgbaImage& i, const std::string& t) override { inner.set_tray_image(i, t); }
        void set_tray_menu(const std::vector<TrayMenuItem>& m) override { inner.set_tray_menu(m); }
        void set_badge(const std::optional<RgbaImage>& b, std::int64_t c) override { inner.set_badge(b, c); }
        std::expected<void, std::string> open_with_default_handler(const std::string& p) override {
            return inner.open_with_default_handler(p);
        }
        std::optional<std::filesystem::path> choose_folder(const std::string& t) override { return inner.choose_folder(t); }
        std::expected<void, std::string> open_notification_settings() override {
            return inner.open_notification_settings();
        }
        std::expected<bool, std::string> autostart_is_enabled() override { return inner.autostart_is_enabled(); }
        std::expected<void, std::string> autostart_enable() override { return inner.autostart_enable(); }
        std::expected<void, std::string> autostart_disable() override { return inner.autostart_disable(); }
        std::filesystem::path app_data_folder() override { return inner.app_data_folder(); }
        std::optional<std::filesystem::path> downloads_folder() override { return inner.downloads_folder(); }
        std::optional<std::filesystem::path> documents_folder() override { return inner.documents_folder(); }
        std::filesystem::path home_folder() override { return inner.home_folder(); }
        std::filesystem::path temp_folder() override { return inner.temp_folder(); }
        std::filesystem::path desktop_entries_folder() override { return inner.desktop_entries_folder(); }
        std::expected<void, std::string> install_system_package(const std::filesystem::path& p) override {
            return inner.install_system_package(p);
        }
        std::string device_name() override { return inner.device_name(); }
        std::string machine_key() override { return inner.machine_key(); }
        std::expected<void, std::string> start_detached(const std::string& c) override { return inner.start_detached(c); }
        void emit_event(const std::string& n, const nlohmann::ordered_json& p) override { inner.emit_event(n, p); }
        void exit_process(int code) override { inner.exit_process(code); }
    };

    // Declaration order matters: locals are destroyed in reverse, so the state goes before the
    // probe, clock and inner platform it was given, and the folder goes last.
    TempFolder folder;
    HeadlessPlatform inner(folder.path());
    FixedClock clock(at("2026-03-10T09:00:00"));
    Probe probe(inner, folder.path() / "remdex.db");
    AppState state(Config{}, probe, clock);
    probe.state = &state;
    // Must open the same file whose path the probe was given, or the second connection would count
    // the rows of another database.
    auto db = open_database(folder.path());
    ASSERT_TRUE(db);
    state.attach_database(std::move(*db));
    {
        // This scope gives the lock back before refresh_alerts asks for it on the same thread.
        auto guard = state.lock_db();
        insert(guard->db(), {.title = "A", .due_date = "2026-03-11", .reminders = "[1]"});
        // A is one day ahead and records key 1; B is two days ahead and records 7 and 2. That
        // makes 3 rows, and both notifications must see all 3: seeing 1 at the first would mean
        // that each deadline was committed and shown in turn.
        insert(guard->db(), {.title = "B", .due_date = "2026-03-12", .reminders = "[7,2]"});
    }

    refresh_alerts(state);
    EXPECT_EQ(inner.notifications().size(), 2u);
    EXPECT_EQ(probe.rows_when_shown, (std::vector<std::int64_t>{3, 3})) << "all occurrences recorded before any is shown";
    EXPECT_EQ(probe.lock_free_when_shown, (std::vector<bool>{true, true}));
}

TEST_F(Alerts, Commands) {
    TestApp app("2026-03-10T09:00:00");
    insert(app.db(), {.due_date = "2026-03-09", .category = "sante"});
    // Goes through the command table by name, as the page's requests do, with an empty argument
    // object. The name must exist, because the lookup result is dereferenced at once.
    auto call = [&](const char* name) { return run_command(*app.state, *find_command(name), nlohmann::json::object()); };

    auto counts = call("refresh_alerts");
    ASSERT_TRUE(counts);
    // The deadline of yesterday is both urgent and overdue. The command returns the same member
    // order as the event.
    EXPECT_EQ(counts->dump(), R"({"urgent":1,"overdue":1})");

    auto permission = call("notification_permission");
    ASSERT_TRUE(permission);
    EXPECT_EQ(*permission, "granted");

    // The test notification ignores the switch and the hour, and speaks the current language.
    ASSERT_TRUE(put_setting(app.db(), "notifications", "0"));
    ASSERT_TRUE(put_setting(app.db(), "notify_hour", "24"));
    // The first refresh already showed the overdue reminder, so the test notifications are found
    // by position after this count.
    std::size_t before = app.platform.notifications().size();
    auto test = call("test_notification");
    ASSERT_TRUE(test);
    // Success is a JSON null and not an empty object; the page has no value to read from it.
    EXPECT_TRUE(test->is_null());
    set_language("nl");
    ASSERT_TRUE(call("test_notification"));
    auto all = app.platform.notifications();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before].title, "Remdex veille sur vous ✦");
    EXPECT_EQ(all[before].body, "Les notifications fonctionnent. Vous serez prévenu à temps, promis.");
    EXPECT_EQ(all[before + 1].title, "Remdex waakt over u ✦");
    EXPECT_EQ(all[before + 1].body, "De meldingen werken. U wordt tijdig verwittigd, beloofd.");

    // The desktop's notification panel: opened through the platform, whose failure text reaches the page as it is.
    auto opened = call("open_notification_settings");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(opened->is_null());
    EXPECT_EQ(app.platform.opened(), std::vector<std::string>{"notification-settings"});
    app.platform.script_default_handler_failure("Aucun panneau de réglages des notifications (GNOME ou KDE) n’est installé.");
    auto refused = call("open_notification_settings");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Aucun panneau de réglages des notifications (GNOME ou KDE) n’est installé.");
    // Still one entry: the headless platform returns the scripted failure before it records the
    // request.
    EXPECT_EQ(app.platform.opened().size(), 1u);
}

// Registers the application with the desktop and checks the files it leaves: the icon beside the
// database and a desktop entry that points to the icon and to the running program.
TEST(NotificationIdentity, WritesTheIconBesideTheDatabaseAndTheDesktopEntry) {
    TestApp app;
    auto icon = app.platform.app_data_folder() / "remdex-notification.png";
    {
        // Starts with an outdated icon, so the test also proves that an existing file is replaced
        // and not kept because it is there.
        std::ofstream old(icon, std::ios::binary);
        old << "an older copy";
    }
    auto registered = register_notification_identity(*app.state);
    ASSERT_TRUE(registered) << registered.error();

    std::ifstream in(icon, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto embedded = assets::find_embedded("remdex-notification.png");
    // Compares the whole file, so leftovers from the old text or a cut-off write would show.
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(embedded.data()), embedded.size()));
    auto decoded = decode_png(embedded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 256);
    EXPECT_EQ(decoded->height, 256);

    // The platform says where entries go; the headless one keeps them inside its data folder.
    auto entry_path = app.platform.app_data_folder() / "applications" / (app.state->config().app_id + ".desktop");
    EXPECT_EQ(desktop_entry_path(*app.state), entry_path);
    EXPECT_FALSE(std::filesystem::exists(app.platform.app_data_folder().parent_path() / "applications" /
                                         (app.state->config().app_id + ".desktop")));
    std::ifstream entry_file(entry_path);
    std::stringstream entry;
    entry << entry_file.rdbuf();
    std::string text = entry.str();
    // rfind with start position 0 can only match at the beginning, so a result of 0 means that the
    // text starts with the group header. The later searches include the line breaks on both sides
    // and so match complete lines.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=Remdex\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=" + icon.string() + "\n"), std::string::npos);
    // The program as the one Exec= argument (quoted only where the rules need it).
    EXPECT_NE(text.find("\nExec=" + desktop_exec_argument(std::filesystem::read_symlink("/proc/self/exe").string()) + "\n"),
              std::string::npos);
    // The temporary name carries the process id. Its absence shows that no half-finished copy is
    // left beside the icon.
    EXPECT_FALSE(std::filesystem::exists(icon.string() + ".tmp-" + std::to_string(::getpid())));
}

// Exec passes through two layers. Quoting puts a backslash before the quote, the dollar and the
// backslash, then the entry's own string rule doubles each backslash. So a dollar ends up with two
// backslashes before it and one backslash becomes four. A percent sign is doubled, since a single
// one would start a field code. The icon path has no such quoting and keeps its space.
TEST(NotificationIdentity, ExecQuotesThePathAndEscapesTwice) {
    std::string text = desktop_entry_text("/opt/my apps/re\"m$dex%1\\x", "/tmp/a b/icon.png");
    EXPECT_NE(text.find("\nExec=\"/opt/my apps/re\\\\\"m\\\\$dex%%1\\\\\\\\x\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=/tmp/a b/icon.png\n"), std::string::npos);
    // Without an executable or an icon, the lines are left out rather than written empty.
    std::string bare = desktop_entry_text({}, {});
    EXPECT_EQ(bare.find("Exec="), std::string::npos);
    EXPECT_EQ(bare.find("Icon="), std::string::npos);
}

// The buttons of the reminders: what each notification offers, and what pressing them does.
namespace {

// The payloads of one kind of event, in sending order and as text, so comparisons include the
// order of members. The size of the result also serves to count how many refreshes have finished.
std::vector<std::string> event_texts(const HeadlessPlatform& platform, const std::string& name) {
    std::vector<std::string> texts;
    for (const auto& e : platform.events())
        if (e.name == name) texts.push_back(e.payload.dump());
    return texts;
}

// Polls up to 200 times with 25 ms between, so about 5 seconds at most, because follow-up work
// runs on another thread. The condition is evaluated once more for the result and may run many
// times, so it must change nothing.
bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return done();
}

// A snapshot entry without what differs between two items by nature (id, title, times).
nlohmann::ordered_json without_own(nlohmann::ordered_json item) {
    // The list covers both deadlines and history entries. Erasing a member that is not there does
    // nothing, so one helper serves both.
    for (const char* own : {"id", "title", "uid", "createdAt", "updatedAt", "completedAt", "deadlineId", "doneAt"})
        item.erase(own);
    return item;
}

}  // namespace

TEST_F(Alerts, NotificationActionsAndTheirKeys) {
    // The id travels inside the key, since a pressed button brings back only that text. Clicking
    // the notification itself uses the default key, which opens the deadline and does not complete
    // it.
    auto one = deadline_notification_actions(42);
    ASSERT_EQ(one.buttons.size(), 3u);
    EXPECT_EQ(one.buttons[0].key, "complete:42");
    EXPECT_EQ(one.buttons[0].label, "C’est fait");
    EXPECT_EQ(one.buttons[1].key, "open:42");
    EXPECT_EQ(one.buttons[1].label, "Ouvrir");
    EXPECT_EQ(one.buttons[2].key, "snooze:42");
    EXPECT_EQ(one.buttons[2].label, "Plus tard");
    EXPECT_EQ(one.default_key, "open:42");
    // A group stands for several deadlines, so its only key carries no id and completing or
    // snoozing is not offered.
    auto grouped = grouped_notification_actions();
    ASSERT_EQ(grouped.buttons.size(), 1u);
    EXPECT_EQ(grouped.buttons[0].key, "open-list");
    EXPECT_EQ(grouped.default_key, "open-list");
    // Labels follow the current language while the keys stay the same, so a button shown before a
    // language change still works after it.
    set_language("en");
    EXPECT_EQ(deadline_notification_actions(1).buttons[0].label, "Done");
    EXPECT_EQ(deadline_notification_actions(1).buttons[2].label, "Later");
    EXPECT_EQ(grouped_notification_actions().buttons[0].label, "Open");
    set_language("nl");
    EXPECT_EQ(deadline_notification_actions(1).buttons[0].label, "Gedaan");
    EXPECT_EQ(deadline_notification_actions(1).buttons[1].label, "Openen");
    EXPECT_EQ(deadline_notification_actions(1).buttons[2].label, "Later");

    using Kind = ActionRequest::Kind;
    // Kind and id have defaults so that rejected keys can leave them out; they are compared only
    // when the key is valid.
    struct Case {
        const char* key;
        bool valid;
        Kind kind = Kind::open;
        std::optional<std::int64_t> id = {};
    } cases[] = {
        {"complete:42", true, Kind::complete, 42}, {"open:7", true, Kind::open, 7},
        {"open-list", true, Kind::open},           {"snooze:9", true, Kind::snooze, 9},
        {"open:", false},                          {"open:-3", false},
        {"open:+3", false},                        {"complete:0", false},
        {"complete:4x", false},                    {"complete:99999999999999999999", false},
        {"snooze:", false},                        {"snooze:0", false},
        {"snooze:open:3", false},                  {"open:snooze:3", false},
        {"delete:4", false},                       {"default", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // A key is an action, a colon and a positive decimal number up to the end of the text.
        // Signs, zero, trailing letters and a second action are refused, and so is a number of
        // twenty nines, which does not fit in 64 bits. Only open-list comes without a number, and
        // its id is then empty.
        auto parsed = parse_action_key(c.key);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.key;
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, c.kind) << c.key;
        EXPECT_EQ(parsed->deadline_id, c.id) << c.key;
    }
}

// Two deadlines alike except for their titles are completed, one by the page's command and one by
// the notification button. The results must match field by field, which catches a button that
// updates the row but skips the history or the next date.
TEST_F(Alerts, CompletingFromANotificationIsTheInterfacesCompletion) {
    TestApp app("2026-03-10T09:00:00");
    std::int64_t by_command = insert(app.db(), {.title = "Assurance", .due_date = "2026-03-11", .reminders = "[1]"});
    std::int64_t by_action = insert(app.db(), {.title = "Assurance bis", .due_date = "2026-03-11", .reminders = "[1]"});
    // The seed has no recurrence, so it is set here for both rows: finishing a deadline of 11
    // March 2026 must move it 12 months on.
    ASSERT_TRUE(app.db().execute_batch("UPDATE deadlines SET recurrence_months = 12"));

    ASSERT_TRUE(run_command(*app.state, *find_command("complete_deadline"), nlohmann::json{{"id", by_command}}));
    // The refresh after a completion runs in the background. Waiting for the first one keeps the
    // two apart, so the second event can only come from the button.
    ASSERT_TRUE(wait_until([&] { return event_texts(app.platform, "alerts-updated").size() == 1; }));
    handle_notification_action(*app.state, "complete:" + std::to_string(by_action));
    // The same follow-up: a refresh with the new counts (nothing urgent once both rolled forward).
    ASSERT_TRUE(wait_until([&] { return event_texts(app.platform, "alerts-updated").size() == 2; }));
    EXPECT_EQ(event_texts(app.platform, "alerts-updated").back(), R"({"urgent":0,"overdue":0})");

    auto snapshot = run_command(*app.state, *find_command("get_snapshot"), nlohmann::json::object());
    ASSERT_TRUE(snapshot);
    // Deadlines are filed under their own id, history entries under the id of the deadline they
    // belong to, so one number finds both.
    std::map<std::int64_t, nlohmann::ordered_json> items, history;
    for (const auto& d : (*snapshot)["deadlines"]) items[d["id"].get<std::int64_t>()] = d;
    for (const auto& h : (*snapshot)["history"]) history[h["deadlineId"].get<std::int64_t>()] = h;
    // Reading a missing key from a std::map creates an empty entry. Without this check, two
    // missing history entries would compare as equal and the test would pass for nothing.
    ASSERT_TRUE(items.count(by_action) && history.count(by_action) && history.count(by_command));
    EXPECT_EQ(items[by_action]["dueDate"], "2027-03-11");
    EXPECT_EQ(without_own(items[by_action]), without_own(items[by_command]));
    EXPECT_EQ(without_own(history[by_action]), without_own(history[by_command]));

    // A deadline that is gone meanwhile: nothing happens, nothing breaks.
    handle_notification_action(*app.state, "complete:999");
    // The whole snapshot must be the same text as before, so an added history line or a changed
    // time stamp would also be noticed.
    EXPECT_EQ(run_command(*app.state, *find_command("get_snapshot"), nlohmann::json::object())->dump(),
              snapshot->dump());
}

TEST_F(Alerts, OpeningFromANotificationShowsTheWindowAndTellsThePage) {
    TestApp app("2026-03-10T09:00:00");
    // Hidden first, so that a visible window afterwards can only be the work of the action.
    app.platform.hide_main_window();
    handle_notification_action(*app.state, "open:12");
    EXPECT_EQ(app.platform.window_visible(), true);
    handle_notification_action(*app.state, "open-list");
    // Both keys send the same event. The list is announced with a null id instead of a missing
    // member, so the page can always read the field.
    EXPECT_EQ(event_texts(app.platform, "open-deadline"), (std::vector<std::string>{R"({"id":12})", R"({"id":null})"}));

    // Keys the core never made do nothing at all.
    app.platform.hide_main_window();
    // These include a key with no number, one with letters and a negative id. The window was
    // hidden again just before, so a wrongly accepted key would show itself in the window or as a
    // third event.
    for (const char* key : {"open:", "open:x", "default", "quit", "complete:-1"})
        handle_notification_action(*app.state, key);
    EXPECT_EQ(app.platform.window_visible(), false);
    EXPECT_EQ(event_texts(app.platform, "open-deadline").size(), 2u);
}

TEST_F(Alerts, WakingUpRefreshesOnce) {
    TestApp app("2026-03-10T09:00:00");
    insert(app.db(), {.title = "Passeport", .due_date = "2026-03-11", .reminders = "[1]"});
    // Waking returns before its refresh is done, so the test waits for the event and does not look
    // at once.
    handle_wake(*app.state);
    ASSERT_TRUE(wait_until([&] { return event_texts(app.platform, "alerts-updated").size() == 1; }));
    EXPECT_EQ(app.platform.notifications().size(), 1u);
    // Leaves a second refresh time to arrive; checking right after the first event could miss one
    // that is merely later.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(event_texts(app.platform, "alerts-updated").size(), 1u);
}

// Checks that the refresh attaches the keys built for this deadline. A wrong id here would
// complete or open another one.
TEST_F(Alerts, RemindersCarryTheirActions) {
    TestApp app("2026-03-10T09:00:00");
    std::int64_t id = insert(app.db(), {.title = "Carte d’identité", .due_date = "2026-03-11", .reminders = "[1]"});
    refresh_alerts(*app.state);
    auto single = app.platform.notifications();
    ASSERT_EQ(single.size(), 1u);
    ASSERT_EQ(single[0].actions.buttons.size(), 3u);
    EXPECT_EQ(single[0].actions.buttons[0].key, "complete:" + std::to_string(id));
    EXPECT_EQ(single[0].actions.buttons[0].label, "C’est fait");
    EXPECT_EQ(single[0].actions.buttons[1].key, "open:" + std::to_string(id));
    EXPECT_EQ(single[0].actions.buttons[2].key, "snooze:" + std::to_string(id));
    EXPECT_EQ(single[0].actions.default_key, "open:" + std::to_string(id));

    // Four at once: one grouped notification, whose only button opens the list.
    for (const char* title : {"A", "B", "C", "D"}) insert(app.db(), {.title = title, .due_date = "2026-03-12", .reminders = "[2]"});
    set_language("en");
    refresh_alerts(*app.state);
    auto all = app.platform.notifications();
    // The first deadline adds nothing this time, because its offset 1 is already recorded. The
    // four new ones, two days ahead with offset 2, make one group, so the total is 2.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].title, "4 deadlines need your attention");
    ASSERT_EQ(all[1].actions.buttons.size(), 1u);
    EXPECT_EQ(all[1].actions.buttons[0].key, "open-list");
    EXPECT_EQ(all[1].actions.buttons[0].label, "Open");
    EXPECT_EQ(all[1].actions.default_key, "open-list");
}

// ---- "Plus tard": reminders put off until the next day at the reminder hour ----

namespace {

// A refresh at `now`: what it showed, and the counts it sent to the page.
struct Pass {
    // Only what this refresh added, not the platform's full list.
    Shown shown;
    std::string counts;
};

// Moves the clock, refreshes once and returns the difference. The last event is taken as this
// refresh's own, which holds as long as the refresh sends one and no background refresh runs at
// the same time.
Pass refresh_at(TestApp& app, const std::string& now) {
    app.clock.set(at(now));
    std::size_t before = app.platform.notifications().size();
    refresh_alerts(*app.state);
    Pass pass;
    auto all = shown(app.platform);
    pass.shown.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    pass.counts = event_texts(app.platform, "alerts-updated").back();
    return pass;
}

// A snooze is a row of its own table. The number of rows therefore tells whether a snooze was
// stored, used up or cleared.
std::int64_t snoozes(TestApp& app) {
    auto q = app.db().prepare("SELECT COUNT(*) FROM snoozes");
    EXPECT_TRUE(q->step().value_or(false));
    return q->column_int64(0);
}

// The program stops and starts again on the same database.
void restart(TestApp& app) {
    // Background tasks still use the state, so they must end before it is destroyed. The old state
    // is dropped before the new one is made, so its database is closed before it is opened again.
    // The platform and the clock stay, and with them the earlier notifications and the current
    // time.
    app.state->wait_for_tasks();
    app.state.reset();
    app.state = std::make_unique<AppState>(Config{}, app.platform, app.clock);
    auto opened = open_database(app.platform.app_data_folder());
    ASSERT_TRUE(opened) << opened.error();
    app.state->attach_database(std::move(*opened));
}

}  // namespace

TEST_F(Alerts, PutOffUntilTomorrowAtTheReminderHourAcrossMidnightARestartAndANewHour) {
    TestApp app("2026-03-10T10:00:00");
    const std::string T = "Assurance auto";
    // Two days ahead only offset 7 is reached, so the first reminder records 7. Offsets 1 and 0
    // are left for the days that follow.
    std::int64_t id = insert(app.db(), {.title = T, .due_date = "2026-03-12", .due_time = "08:30", .reminders = "[7,1,0]"});
    EXPECT_EQ(refresh_at(app, "2026-03-10T10:00:00").shown, (Shown{{T, "Dans 2 jours, le 12 mars 2026 à 8h30"}}));

    handle_notification_action(*app.state, "snooze:" + std::to_string(id));
    EXPECT_EQ(snoozes(app), 1);
    // The same text is expected after each step: the deadline stays within the 7-day window, and
    // putting off a reminder must not take it out of the counts.
    const std::string counted = R"({"urgent":1,"overdue":0})";
    struct Step {
        const char* what;
        const char* now;
        std::optional<std::string> notify_hour;  // set before the refresh
        bool restart = false;
        Shown expected;
    };
    // Snoozed on 10 March, the reminder is held until the reminder hour of 11 March. The hour is
    // read at each refresh and not fixed when the button is pressed: with 14 set, 9:30 is too
    // early even though 9h has passed. At 14:00 the text is worked out afresh and says tomorrow.
    const Step steps[] = {
        {"the same evening", "2026-03-10T23:59:00", {}, false, {}},
        {"past midnight, before the hour", "2026-03-11T00:05:00", {}, false, {}},
        {"after a restart", "2026-03-11T08:00:00", {}, true, {}},
        {"the hour moved later: 9h is not yet", "2026-03-11T09:30:00", "14", false, {}},
        {"at the new hour, once, with that day's text", "2026-03-11T14:00:00", {}, false, {{T, "C'est demain à 8h30"}}},
        {"then nothing more that day", "2026-03-11T18:00:00", {}, false, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The restart comes before the setting is written, because it replaces the state and the
        // database connection that app.db() leads to.
        if (step.restart) restart(app);
        if (step.notify_hour) ASSERT_TRUE(put_setting(app.db(), "notify_hour", *step.notify_hour));
        auto pass = refresh_at(app, step.now);
        EXPECT_EQ(pass.shown, step.expected);
        EXPECT_EQ(pass.counts, counted);  // the badge and the tray still count it
    }
    // The row goes away once the reminder has come back. Left in place, it could bring the same
    // reminder back again.
    EXPECT_EQ(snoozes(app), 0);
    // The return on 11 March recorded offset 1 like an ordinary reminder; 0 is missing because the
    // day itself has not come yet.
    EXPECT_EQ(sent_keys(app.db(), id, "2026-03-12"), (std::set<std::int64_t>{7, 1}));

    // Put off again on the day itself: its imminent alert stays silent too, and the day after it
    // comes back overdue.
    ASSERT_TRUE(put_setting(app.db(), "notify_hour", "9"));
    // 7:30 to 8:30 is 60 minutes, so the imminent alert comes although the reminder hour is 9. It
    // carries the same buttons and can be snoozed as well.
    EXPECT_EQ(refresh_at(app, "2026-03-12T07:30:00").shown, (Shown{{T, "Dans 60 min, à 8h30"}}));
    handle_notification_action(*app.state, "snooze:" + std::to_string(id));
    // At 9:00 offset 0 would normally fire, but the snooze runs until 9h the next day and covers
    // the whole deadline, not just the alert that was pressed.
    EXPECT_EQ(refresh_at(app, "2026-03-12T09:00:00").shown, Shown{});
    EXPECT_EQ(refresh_at(app, "2026-03-13T09:00:00").shown, (Shown{{T, "En retard depuis hier"}}));
}

TEST_F(Alerts, BackFromASnoozeItIsRemindedEvenWhenThatPeriodWasAlreadySent) {
    TestApp app("2026-03-10T09:00:00");
    // Overdue since yesterday with no offsets: the first refresh records period -1, which would
    // normally keep days 2 and 3 silent.
    std::int64_t id = insert(app.db(), {.title = "Taxe", .due_date = "2026-03-09", .reminders = "[]"});
    EXPECT_EQ(refresh_at(app, "2026-03-10T09:00:00").shown, (Shown{{"Taxe", "En retard depuis hier"}}));
    handle_notification_action(*app.state, "snooze:" + std::to_string(id));
    // Day 2 overdue is still the first three-day period, already sent: it comes all the same.
    EXPECT_EQ(refresh_at(app, "2026-03-11T09:00:00").shown, (Shown{{"Taxe", "En retard de 2 jours"}}));
    // Day 3 is in the same period and the snooze is used up, so the usual silence is back. A
    // snooze earns one extra reminder, not one a day.
    EXPECT_EQ(refresh_at(app, "2026-03-12T09:00:00").shown, Shown{});

    // Notifications off on the day it comes back: it waits for them.
    handle_notification_action(*app.state, "snooze:" + std::to_string(id));
    // The clock still says 12 March, so this snooze ends on 13 March at 9h. At 10:00 it is over
    // but notifications are off; it must not be used up unseen, and the reminder appears five
    // minutes later once they are back on.
    ASSERT_TRUE(put_setting(app.db(), "notifications", "0"));
    EXPECT_EQ(refresh_at(app, "2026-03-13T10:00:00").shown, Shown{});
    ASSERT_TRUE(put_setting(app.db(), "notifications", "1"));
    EXPECT_EQ(refresh_at(app, "2026-03-13T10:05:00").shown, (Shown{{"Taxe", "En retard de 4 jours"}}));
}

TEST_F(Alerts, CompletingEditingItsDateOrDeletingClearsTheSnooze) {
    TestApp app("2026-03-10T09:00:00");
    // Waits for the command's background work, so that a late refresh cannot change the table
    // while the next step runs or while the result is read.
    auto run = [&](const char* name, const nlohmann::json& args) {
        auto result = run_command(*app.state, *find_command(name), args);
        app.state->wait_for_tasks();
        return result;
    };
    // The full form the page sends when it saves a deadline. Between the two saves below only the
    // id and the due date differ, so the date alone explains the different outcome.
    auto input = [](std::int64_t id, const char* due) {
        return nlohmann::json{{"input",
                               {{"id", id}, {"kind", "ct"}, {"title", "CT"}, {"category", "vehicule"},
                                {"dueDate", due}, {"reminders", {1}}}}};
    };
    std::vector<std::int64_t> ids;
    // Five equal deadlines, one for each way a snooze can end or survive: completed, moved, saved
    // with the same date, deleted by command, and removed directly from the table.
    for (int i = 0; i < 5; ++i) ids.push_back(insert(app.db(), {.title = "CT", .due_date = "2026-03-11", .reminders = "[1]"}));
    for (auto id : ids) handle_notification_action(*app.state, "snooze:" + std::to_string(id));
    // Snoozing a deadline that is gone or done puts nothing off.
    handle_notification_action(*app.state, "snooze:999");
    // Five and not six: the unknown id 999 left no row behind.
    EXPECT_EQ(snoozes(app), 5);

    ASSERT_TRUE(run("complete_deadline", {{"id", ids[0]}}));
    // A new date makes the old postponement meaningless, since it was about a reminder for 11
    // March; keeping it could hide a reminder for 20 March.
    ASSERT_TRUE(run("save_deadline", input(ids[1], "2026-03-20")));
    ASSERT_TRUE(run("save_deadline", input(ids[2], "2026-03-11")));  // same date: still put off
    ASSERT_TRUE(run("delete_deadline", {{"id", ids[3]}}));
    // Removed by another way (a household member's deletion): dropped at the next refresh.
    ASSERT_TRUE(app.db().execute_batch("DELETE FROM deadlines WHERE id = " + std::to_string(ids[4])));
    // Still 10 March, before any snooze runs out. The refresh can therefore remove only the row
    // without a deadline, and the one that should survive is not used up by being shown.
    refresh_at(app, "2026-03-10T09:30:00");
    auto q = app.db().prepare("SELECT deadline_id FROM snoozes");
    std::vector<std::int64_t> left;
    while (q->step().value_or(false)) left.push_back(q->column_int64(0));
    // Only the deadline saved with an unchanged date is still put off. Editing other fields must
    // not bring its reminder back early.
    EXPECT_EQ(left, std::vector<std::int64_t>{ids[2]});
}
