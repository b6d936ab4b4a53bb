// Calendars that come in: reading files as they are in the wild, expanding them for the days
// asked, importing and subscribing over loopback HTTP, keeping old events when a reading fails.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/lib/commands.h"
#include "core/subscriptions/fetch.h"
#include "core/subscriptions/ical_reader.h"
#include "core/subscriptions/refresh.h"
#include "core/subscriptions/windows_zones.h"
#include "support/loopback_server.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::Connection;
using remdex::testing::LoopbackServer;
using remdex::testing::Received;
using remdex::testing::response;
using remdex::testing::TestApp;
using json = nlohmann::json;

namespace {

std::string fixture(const std::string& name) {
    const char* root = std::getenv("REMDEX_FIXTURES");
    auto folder = root && *root ? std::filesystem::path(root) : std::filesystem::path(__FILE__).parent_path() / "fixtures";
    std::ifstream in(folder / "subscriptions" / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

CommandResult call(TestApp& app, const std::string& name, const json& args) {
    const Command* command = find_command(name);
    if (!command) return std::unexpected("no command " + name);
    if (auto decoded = decode_arguments(*command, args); !decoded) return std::unexpected(decoded.error());
    auto result = run_command(*app.state, *command, args);
    app.state->wait_for_tasks();
    return result;
}

template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
    return result ? std::string("(success)") : result.error();
}

ordered_json must(const CommandResult& result) {
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result.value_or(ordered_json());
}

// One line per occurrence: "date time-endTime endDate | title", the parts that are null left out.
std::vector<std::string> lines(const ordered_json& occurrences) {
    std::vector<std::string> out;
    for (const auto& o : occurrences) {
        std::string line = o["date"].get<std::string>();
        if (!o["time"].is_null()) line += " " + o["time"].get<std::string>();
        if (!o["endTime"].is_null()) line += "-" + o["endTime"].get<std::string>();
        if (!o["endDate"].is_null()) line += " to " + o["endDate"].get<std::string>();
        line += " | " + o["title"].get<std::string>();
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> occurrences(TestApp& app, const std::string& from, const std::string& to) {
    return lines(must(call(app, "calendar_occurrences", {{"from", from}, {"to", to}})));
}

ordered_json import(TestApp& app, const std::string& file, const std::string& name = "Club") {
    return must(call(app, "calendar_import", {{"text", fixture(file)}, {"name", name}, {"themeId", "sport"}}));
}

std::int64_t count_rows(TestApp& app, const std::string& sql) {
    auto q = app.db().prepare(sql);
    EXPECT_TRUE(q && q->step().value_or(false));
    return q->column_int64(0);
}

// A calendar of `count` one-hour events on consecutive days from 2026-05-01, each UID marked.
std::string calendar_of(int count, const std::string& mark) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Gen//EN\r\n";
    for (int i = 0; i < count; ++i) {
        char start[32];
        std::snprintf(start, sizeof start, "202605%02dT100000Z", 1 + i % 28);
        text += "BEGIN:VEVENT\r\nUID:" + mark + "-" + std::to_string(i) + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" +
                start + "\r\nSUMMARY:" + mark + " " + std::to_string(i) + "\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

}  // namespace

TEST(CalendarReading, FilesAsTheyAreInTheWild) {
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"weekly_byday_count.ics", "2026-04-01", "2026-04-30",
         {"2026-04-06 10:00-11:00 | Natation", "2026-04-08 10:00-11:00 | Natation", "2026-04-13 10:00-11:00 | Natation",
          "2026-04-15 10:00-11:00 | Natation"}},
        // UNTIL in UTC is the instant of the last occurrence, 10:00 in Brussels; DURATION stands for DTEND.
        {"weekly_until.ics", "2026-04-01", "2026-05-31",
         {"2026-04-07 10:00-11:30 | Chorale", "2026-04-14 10:00-11:30 | Chorale", "2026-04-21 10:00-11:30 | Chorale",
          "2026-04-28 10:00-11:30 | Chorale"}},
        // EXDATE in UTC removes the 14th's 09:00; the 15th is moved and renamed; the 16th is called
        // off; a cancelled event is left out; an occurrence without its series shows on its own.
        {"exceptions.ics", "2026-04-12", "2026-04-20",
         {"2026-04-13 09:00-12:00 | Stage", "2026-04-15 16:00-18:00 | Stage (après-midi)",
          "2026-04-17 09:00-12:00 | Stage", "2026-04-19 11:00-12:00 | Occurrence seule"}},
        // New York's 14:00 is Brussels' 20:00; UTC noon is 14:00; a floating time stays as written;
        // New York's 20:00 is the next day here.
        {"zones.ics", "2026-04-20", "2026-04-21",
         {"2026-04-20 09:30 | Heure flottante", "2026-04-20 14:00-14:30 | Réunion UTC",
          "2026-04-20 20:00-21:00 | Appel New York", "2026-04-21 02:00-03:00 | Tard à New York"}},
        // Outlook's own zone names: with its VTIMEZONE, through the Windows table, and a day
        // written midnight to midnight with Microsoft's all-day mark.
        {"outlook.ics", "2026-04-21", "2026-04-23",
         {"2026-04-21 08:00-17:00 | Service", "2026-04-22 08:00-12:00 | Formation", "2026-04-22 14:00 | Appel Toronto",
          "2026-04-23 | Congé"}},
        // DTEND of a date is exclusive; no end is one day; an end on the start is one day; a
        // birthday with no end goes on; a daily rule from 1990 gives only the days asked.
        {"all_day.ics", "2026-04-09", "2026-04-12",
         {"2026-04-09 09:00 | Tous les jours", "2026-04-10 to 2026-04-12 | Vacances de printemps",
          "2026-04-10 09:00 | Tous les jours", "2026-04-11 09:00 | Tous les jours", "2026-04-12 09:00 | Tous les jours"}},
        {"all_day.ics", "2026-04-25", "2026-04-28",
         {"2026-04-25 | Fancy-fair", "2026-04-25 09:00 | Tous les jours", "2026-04-26 | Jour blanc",
          "2026-04-26 09:00 | Tous les jours", "2026-04-27 09:00 | Tous les jours", "2026-04-28 | Anniversaire de Marie",
          "2026-04-28 09:00 | Tous les jours"}},
        {"all_day.ics", "2045-04-28", "2045-04-28", {"2045-04-28 | Anniversaire de Marie", "2045-04-28 09:00 | Tous les jours"}},
        // A multi-day event asked from its middle.
        {"all_day.ics", "2026-04-11", "2026-04-11", {"2026-04-10 to 2026-04-12 | Vacances de printemps", "2026-04-11 09:00 | Tous les jours"}},
        // After 2038, summer time included, and UNTIL still the end.
        {"future.ics", "2040-07-01", "2040-07-31", {"2040-07-10 14:00-15:00 | Été 2040", "2040-07-17 14:00-15:00 | Été 2040", "2040-07-24 14:00-15:00 | Été 2040"}},
        // A byte-order mark, LF line ends, a fold that cuts a character in two, escaped commas and semicolons.
        {"text.ics", "2026-04-27", "2026-04-27", {"2026-04-27 12:00 | Réunion des parents d’élèves — 日本"}},
        {"windows_1252.ics", "2026-04-28", "2026-04-28", {"2026-04-28 12:00 | Cotisation 30 € été"}},
    };
    for (const auto& c : cases) {
        TestApp app;
        import(app, c.file);
        EXPECT_EQ(occurrences(app, c.from, c.to), c.expected) << c.file << " " << c.from;
    }
}

TEST(CalendarReading, TextMembersAreUnescapedAndComplete) {
    TestApp app;
    auto imported = import(app, "text.ics", "Parents");
    EXPECT_EQ(imported["eventCount"], 1);
    auto list = must(call(app, "calendar_occurrences", {{"from", "2026-04-27"}, {"to", "2026-04-27"}}));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].dump(),
              ordered_json({{"subscriptionId", imported["id"]},
                            {"uid", "text@club"},
                            {"title", "Réunion des parents d’élèves — 日本"},
                            {"date", "2026-04-27"},
                            {"time", "12:00"},
                            {"endDate", nullptr},
                            {"endTime", nullptr},
                            {"location", "Salle 2, bâtiment B; entrée nord"},
                            {"description", "Ordre du jour :\n1. Budget, fête"}})
                  .dump());
}

TEST(CalendarReading, ZonesNobodyKnowsAreReadHereAndSaidSo) {
    TestApp app;
    auto imported = import(app, "unknown_zone.ics");
    EXPECT_EQ(imported["error"], "Fuseau horaire inconnu (Mars Standard Time) : heures lues dans le fuseau de cet ordinateur");
    EXPECT_EQ(occurrences(app, "2026-04-24", "2026-04-24"), std::vector<std::string>{"2026-04-24 15:00 | Lancement"});
    // A zone that resolves leaves no error.
    EXPECT_TRUE(import(app, "outlook.ics", "Roster")["error"].is_null());
}

TEST(CalendarReading, WhatIsNotACalendarIsRefused) {
    for (const std::string& text : {fixture("not_a_calendar.html"), std::string(""), std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"),
                                    std::string("<html>BEGIN:VCALENDAR\nEND:VCALENDAR</html>")}) {
        TestApp app;
        auto result = call(app, "calendar_import", {{"text", text}, {"name", "x"}, {"themeId", "t"}});
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), "Ce fichier n’est pas un agenda (iCalendar)");
        EXPECT_EQ(count_rows(app, "SELECT count(*) FROM subscriptions"), 0);
    }
}

TEST(WindowsZones, TableMapsOutlookNamesToIana) {
    const std::pair<const char*, const char*> cases[] = {
        {"Romance Standard Time", "Europe/Paris"},   {"W. Europe Standard Time", "Europe/Berlin"},
        {"GMT Standard Time", "Europe/London"},      {"Eastern Standard Time", "America/New_York"},
        {"Pacific Standard Time", "America/Los_Angeles"}, {"Tokyo Standard Time", "Asia/Tokyo"},
        {"AUS Eastern Standard Time", "Australia/Sydney"}, {"India Standard Time", "Asia/Calcutta"},
        {"UTC", "Etc/UTC"},                          {"Dateline Standard Time", "Etc/GMT+12"},
        {"romance standard time", "Europe/Paris"},
    };
    for (const auto& [windows, iana] : cases) EXPECT_EQ(iana_zone_for_windows(windows), std::optional<std::string>(iana)) << windows;
    EXPECT_EQ(iana_zone_for_windows("Mars Standard Time"), std::nullopt);
    EXPECT_EQ(iana_zone_for_windows("Europe/Paris"), std::nullopt);
}

TEST(CalendarImport, SameNameReplacesRemoveTakesEventsAway) {
    TestApp app;
    auto first = import(app, "weekly_byday_count.ics", "Natation");
    EXPECT_EQ(first.dump(), ordered_json({{"id", first["id"]}, {"name", "Natation"}, {"url", nullptr}, {"themeId", "sport"},
                                          {"eventCount", 1}, {"lastRead", "2026-03-10T09:00:00"}, {"error", nullptr}})
                                .dump());
    auto again = import(app, "weekly_byday_count.ics", "Natation");
    EXPECT_EQ(again["id"], first["id"]);
    EXPECT_EQ(occurrences(app, "2026-04-06", "2026-04-06").size(), 1u);
    auto other = import(app, "all_day.ics", "École");
    EXPECT_NE(other["id"], first["id"]);
    EXPECT_EQ(must(call(app, "calendar_subscriptions", json::object())).size(), 2u);

    EXPECT_TRUE(must(call(app, "calendar_unsubscribe", {{"id", first["id"]}})).is_null());
    for (const auto& line : occurrences(app, "2026-04-06", "2026-04-08"))
        EXPECT_EQ(line.find("Natation"), std::string::npos) << line;
    EXPECT_EQ(count_rows(app, "SELECT count(*) FROM subscription_events WHERE subscription_id = " + first["id"].dump()), 0);
    // Nothing of the user's own data is touched.
    EXPECT_EQ(count_rows(app, "SELECT count(*) FROM deadlines"), 0);

    auto changes = 0;
    for (const auto& e : app.platform.events()) changes += e.name == "data-changed";
    EXPECT_EQ(changes, 4);  // three imports and a removal
}

TEST(CalendarOccurrences, RangeArgumentsAreChecked) {
    TestApp app;
    import(app, "weekly_byday_count.ics");
    EXPECT_EQ(call(app, "calendar_occurrences", {{"from", "2026-4-x"}, {"to", "2026-04-30"}}).error(), "Date invalide");
    EXPECT_EQ(call(app, "calendar_occurrences", {{"from", "1990-01-01"}, {"to", "2026-04-30"}}).error(), "Période trop longue");
    EXPECT_TRUE(must(call(app, "calendar_occurrences", {{"from", "2026-04-30"}, {"to", "2026-04-01"}})).empty());
}

TEST(Refresh, BackoffDoublesToADayAndHonoursRetryAfter) {
    using std::chrono::seconds;
    const std::tuple<int, std::optional<seconds>, seconds> cases[] = {
        {1, std::nullopt, seconds(900)},   {2, std::nullopt, seconds(1800)},   {3, std::nullopt, seconds(3600)},
        {12, std::nullopt, seconds(86400)}, {80, std::nullopt, seconds(86400)}, {1, seconds(7200), seconds(7200)},
        {3, seconds(60), seconds(3600)},   {1, seconds(999999), seconds(86400)},
    };
    for (const auto& [failures, retry, wait] : cases) EXPECT_EQ(backoff_after(failures, retry), wait) << failures;
    EXPECT_FALSE(loses_most(19, 0));
    EXPECT_FALSE(loses_most(20, 10));
    EXPECT_TRUE(loses_most(20, 9));
}

TEST(Addresses, SchemesAndSecretsKeptOutOfLogs) {
    const std::pair<const char*, std::vector<std::string>> good[] = {
        {"webcal://ecole.example/agenda.ics", {"https://ecole.example/agenda.ics", "http://ecole.example/agenda.ics"}},
        {"WEBCALS://ecole.example/a.ics", {"https://ecole.example/a.ics", "http://ecole.example/a.ics"}},
        {"  http://club.example/cal?x=1 ", {"http://club.example/cal?x=1"}},
        {"https://marie:secret@club.example/cal", {"https://club.example/cal"}},
    };
    for (const auto& [address, expected] : good) EXPECT_EQ(addresses_to_read(address), expected) << address;
    for (const char* bad : {"ftp://x.example/a.ics", "ecole.example/agenda.ics", "javascript:alert(1)", "https://", "http:// x",
                            "file:///etc/passwd", ""})
        EXPECT_EQ(error_of(addresses_to_read(bad)), "Adresse d’agenda invalide") << bad;
    EXPECT_EQ(address_for_log("https://marie:secret@club.example/cal?token=abc"), "https://…@club.example/cal");
}

// A calendar server on loopback whose answers the test changes as it goes.
struct CalendarServer {
    std::mutex mutex;
    std::function<std::string(const Received&)> answer;
    LoopbackServer server{[this](const Received& r, Connection& c) {
        std::function<std::string(const Received&)> now;
        {
            std::lock_guard lock(mutex);
            now = answer;
        }
        c.write(now(r));
    }};
    void set(std::function<std::string(const Received&)> a) {
        std::lock_guard lock(mutex);
        answer = std::move(a);
    }
};

TEST(Subscribe, RedirectsConditionalRequestsAndFailuresKeepingEvents) {
    TestApp app;
    CalendarServer cal;
    const std::string body = fixture("weekly_byday_count.ics");
    cal.set([&](const Received& r) {
        if (r.target == "/old") return response(301, "", "Location: /hop1\r\n");
        if (r.target == "/hop1") return response(302, "", "Location: /cal.ics\r\n");
        return response(200, body, "ETag: \"v1\"\r\nContent-Type: text/calendar\r\n");
    });
    auto made = must(call(app, "calendar_subscribe", {{"url", cal.server.url("/old")}, {"name", "Piscine"}, {"themeId", "sport"}}));
    // The permanent hop is kept, the temporary one is not.
    EXPECT_EQ(made["url"], cal.server.url("/hop1"));
    EXPECT_EQ(made["eventCount"], 1);
    EXPECT_EQ(made["lastRead"], "2026-03-10T09:00:00");
    const auto id = made["id"];

    // Unchanged: a 304 to the validator of the last reading.
    app.clock.set(remdex::testing::at("2026-03-10T15:00:00"));
    cal.set([&](const Received& r) {
        if (r.target == "/hop1") return response(302, "", "Location: /cal.ics\r\n");
        return r.headers.count("if-none-match") && r.headers.at("if-none-match") == "\"v1\"" ? response(304, "")
                                                                                           : response(200, body);
    });
    auto refreshed = must(call(app, "calendar_refresh", {{"id", id}}));
    EXPECT_EQ(refreshed[0]["lastRead"], "2026-03-10T15:00:00");
    EXPECT_TRUE(refreshed[0]["error"].is_null());

    // What is not a calendar, an error status, a body too big: the events stay, the error shows.
    const std::pair<std::function<std::string(const Received&)>, std::string> failures[] = {
        {[&](const Received&) { return response(200, fixture("not_a_calendar.html"), "Content-Type: text/html\r\n"); },
         "Ce fichier n’est pas un agenda (iCalendar)"},
        {[&](const Received&) { return response(500, "oops"); }, "Le serveur a répondu 500"},
        {[&](const Received&) { return response(200, "BEGIN:VCALENDAR\r\n" + std::string(11 * 1024 * 1024, 'x')); },
         "Agenda trop volumineux"},
    };
    for (const auto& [answer, error] : failures) {
        cal.set(answer);
        auto list = must(call(app, "calendar_refresh", {{"id", nullptr}}));
        EXPECT_EQ(list[0]["error"], error);
        EXPECT_EQ(list[0]["eventCount"], 1) << error;
        EXPECT_EQ(list[0]["lastRead"], "2026-03-10T15:00:00");
        EXPECT_EQ(occurrences(app, "2026-04-06", "2026-04-06"), std::vector<std::string>{"2026-04-06 10:00-11:00 | Natation"});
    }
    EXPECT_EQ(count_rows(app, "SELECT failures FROM subscriptions"), 3);

    // More than five redirects is a failure, and a first reading that fails makes no subscription.
    cal.set([&](const Received& r) {
        int n = std::stoi(r.target.substr(1));
        return response(302, "", "Location: /" + std::to_string(n + 1) + "\r\n");
    });
    auto looped = call(app, "calendar_subscribe", {{"url", cal.server.url("/0")}, {"name", "Boucle"}, {"themeId", "t"}});
    EXPECT_FALSE(looped);
    EXPECT_EQ(count_rows(app, "SELECT count(*) FROM subscriptions"), 1);
    for (const char* bad : {"ftp://example.org/a.ics", "calendrier"}) {
        auto refused = call(app, "calendar_subscribe", {{"url", bad}, {"name", "x"}, {"themeId", "t"}});
        EXPECT_EQ(error_of(refused), "Adresse d’agenda invalide");
    }
    EXPECT_EQ(error_of(call(app, "calendar_refresh", {{"id", 999}})), "Agenda introuvable");
}

TEST(Subscribe, WebcalBasicAuthAndRetryAfter) {
    TestApp app;
    CalendarServer cal;
    std::atomic<int> asked{0};
    cal.set([&](const Received& r) {
        ++asked;
        auto auth = r.headers.find("authorization");
        if (auth == r.headers.end() || auth->second != "Basic bWFyaWU6c2UjY3JldA==") return response(401, "");
        return response(200, fixture("all_day.ics"));
    });
    // webcal:// tries https first (no TLS on this server), then http; the password comes from the address.
    std::string address = "webcal://marie:se%23cret@127.0.0.1:" + std::to_string(cal.server.port()) + "/ecole.ics";
    auto made = must(call(app, "calendar_subscribe", {{"url", address}, {"name", "École"}, {"themeId", "ecole"}}));
    EXPECT_EQ(made["url"], address);
    EXPECT_EQ(made["eventCount"], 5);

    // Busy: Retry-After pushes the next background reading; "read again now" still reads.
    cal.set([&](const Received&) {
        ++asked;
        return response(503, "", "Retry-After: 7200\r\n");
    });
    auto failed = must(call(app, "calendar_refresh", {{"id", made["id"]}}));
    EXPECT_EQ(failed[0]["error"], "Le serveur a répondu 503");
    {
        auto q = app.db().prepare("SELECT next_try FROM subscriptions");
        ASSERT_TRUE(q->step().value_or(false));
        EXPECT_EQ(q->column_text(0), "2026-03-10T11:00:00");
    }
    int before = asked;
    refresh_due_subscriptions(*app.state);
    EXPECT_EQ(asked, before);  // still waiting
    cal.set([&](const Received&) {
        ++asked;
        return response(200, fixture("all_day.ics"));
    });
    app.clock.set(remdex::testing::at("2026-03-10T11:00:01"));
    refresh_due_subscriptions(*app.state);
    EXPECT_GT(asked, before);
    EXPECT_TRUE(must(call(app, "calendar_subscriptions", json::object()))[0]["error"].is_null());
}

TEST(Subscribe, AReadingThatLosesMostIsHeldUntilConfirmed) {
    TestApp app;
    CalendarServer cal;
    std::string served = calendar_of(24, "a");
    cal.set([&](const Received&) { return response(200, served); });
    auto made = must(call(app, "calendar_subscribe", {{"url", cal.server.url("/club.ics")}, {"name", "Club"}, {"themeId", "t"}}));
    EXPECT_EQ(made["eventCount"], 24);

    served = calendar_of(5, "b");
    auto held = must(call(app, "calendar_refresh", {{"id", made["id"]}}));
    EXPECT_EQ(held[0]["eventCount"], 24);
    EXPECT_EQ(count_rows(app, "SELECT count(*) FROM subscription_events WHERE uid LIKE 'a-%'"), 24);

    auto confirmed = must(call(app, "calendar_refresh", {{"id", made["id"]}}));
    EXPECT_EQ(confirmed[0]["eventCount"], 5);
    // Whole: every UID changed, none of the old ones is left.
    EXPECT_EQ(count_rows(app, "SELECT count(*) FROM subscription_events WHERE uid LIKE 'a-%'"), 0);
    EXPECT_EQ(count_rows(app, "SELECT count(*) FROM subscription_events"), 5);
}
