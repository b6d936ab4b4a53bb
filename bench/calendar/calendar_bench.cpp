// build_ics over 10,000 active deadlines, against libical building and serialising the
// same events (same properties, same alarms) in the same program. Prints the ratio.
//
//   calendar_bench [--benchmark_min_time=2]

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include <unistd.h>

#include "core/calendar/ics.h"
#include "core/db/records.h"
#include "core/db/schema.h"
#include "core/db/settings.h"

namespace {

using namespace std::chrono;
using remdex::Database;
using remdex::Deadline;

constexpr int deadline_count = 10000;
// 08:00 UTC on a fixed day. Both builders receive it, so their events carry the same time stamp.
const sys_seconds stamp = sys_days{2026y / March / 10} + 8h;

// Data shared by the three benchmarks: build_ics reads through db, while the other two work from
// the deadlines and notify_hour loaded in advance, so their times include no query.
struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<Database> db;
    std::vector<Deadline> deadlines;
    std::optional<std::string> notify_hour;
};

// Seeds the database on the first call and returns the same object afterwards. The folder has a
// random name, and main removes it at the end.
Fixture& fixture() {
    static Fixture f = [] {
        Fixture made;
        std::random_device random;
        made.folder = std::filesystem::temp_directory_path() / ("remdex-calendar-bench-" + std::to_string(random()));
        auto db = remdex::open_database(made.folder);
        if (!db) {
            std::fprintf(stderr, "%s\n", db.error().c_str());
            std::exit(1);
        }
        made.db = std::move(*db);
        (void)made.db->execute_batch("BEGIN");
        auto insert = made.db->prepare(
            "INSERT INTO deadlines (kind, title, category, due_date, due_time, end_date, recurrence_months,"
            " repeat_weeks, reminders, hint, status, uid, created_at, updated_at)"
            " VALUES ('autre', ?1, 'divers', ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'active', lower(hex(randomblob(16))),"
            " '2026-01-01T08:00:00', '2026-01-01T08:00:00')");
        const sys_days first = 2026y / January / 1;
        const char* reminders[] = {"[30,7,1,0]", "[7,1]", "[14,3,0]", "[60,30,7,1,0]"};
        for (int i = 0; i < deadline_count; ++i) {
            // The 730 days run from 2026-01-01 to 2027-12-31, then start again, so about 14
            // deadlines share each date.
            auto due = year_month_day{first + days{i % 730}};
            char date[16], end[16], time[8];
            std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(due.year()),
                          static_cast<unsigned>(due.month()), static_cast<unsigned>(due.day()));
            // The addition goes through sys_days so that it crosses month ends: for i = 30, due
            // 2026-01-31 gives an end of 2026-02-02.
            auto last = year_month_day{sys_days{due} + days{2}};
            std::snprintf(end, sizeof end, "%04d-%02u-%02u", static_cast<int>(last.year()),
                          static_cast<unsigned>(last.month()), static_cast<unsigned>(last.day()));
            // Hours run from 08 to 21. For i = 99: 8 + 99 % 14 = 9 and 495 % 60 = 15, so 09:15.
            std::snprintf(time, sizeof time, "%02d:%02d", 8 + i % 14, (i * 5) % 60);
            insert->reset();
            // Commas and semicolons must be escaped in iCalendar text, and accents take several
            // octets in UTF-8, so each title exercises escaping and line folding.
            insert->bind(1, "Échéance n°" + std::to_string(i) + " : contrôle, entretien; suivi du dossier");
            insert->bind(2, date);
            // The optional columns follow different cycles (3, 5, 4, 7 and 2), so the rows mix
            // timed and all-day, single and repeated, with and without an end. nullopt leaves the
            // column NULL.
            if (i % 3 == 0) insert->bind(3, time); else insert->bind(3, std::nullopt);
            if (i % 5 == 0) insert->bind(4, end); else insert->bind(4, std::nullopt);
            if (i % 4 < 2) insert->bind(5, i % 4 == 0 ? 12 : 6); else insert->bind(5, std::nullopt);
            // Some rows get both kinds of repetition: i = 28 has 12 months and 2 weeks, which
            // tests the precedence between them.
            if (i % 7 == 0) insert->bind(6, 2); else insert->bind(6, std::nullopt);
            insert->bind(7, reminders[i % 4]);
            if (i % 2 == 0)
                insert->bind(8, "Apportez le certificat, la carte grise; et le rapport précédent\nà l'accueil");
            else
                insert->bind(8, std::nullopt);
            if (!insert->run()) std::exit(1);
        }
        (void)made.db->execute_batch("COMMIT");
        made.deadlines = *remdex::query_active_deadlines(*made.db);
        made.notify_hour = remdex::get_setting(*made.db, "notify_hour");
        return made;
    }();
    return f;
}

// --- the reference: the same events through libical ---

std::optional<year_month_day> read_date(const std::optional<std::string>& text) {
    unsigned y, m, d;
    // The length check comes first because sscanf would ignore trailing text, and ok() then
    // rejects days that do not exist, such as 2026-02-30.
    if (!text || text->size() != 10 || std::sscanf(text->c_str(), "%4u-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
    year_month_day date{year{static_cast<int>(y)}, month{m}, day{d}};
    return date.ok() ? std::optional(date) : std::nullopt;
}

// Starting from the null date marks the value as a date without a time, which is what an all-day
// event needs.
icaltimetype ical_date(year_month_day date) {
    icaltimetype t = icaltime_null_date();
    t.year = static_cast<int>(date.year());
    t.month = static_cast<int>(static_cast<unsigned>(date.month()));
    t.day = static_cast<int>(static_cast<unsigned>(date.day()));
    return t;
}

// No zone is set, so libical writes the local time as it stands, with neither a Z nor a TZID.
// Seconds are dropped.
icaltimetype ical_floating(sys_seconds moment) {
    auto day = floor<days>(moment);
    hh_mm_ss clock{moment - day};
    icaltimetype t = icaltime_null_time();
    year_month_day date{day};
    t.year = static_cast<int>(date.year());
    t.month = static_cast<int>(static_cast<unsigned>(date.month()));
    t.day = static_cast<int>(static_cast<unsigned>(date.day()));
    t.hour = static_cast<int>(clock.hours().count());
    t.minute = static_cast<int>(clock.minutes().count());
    t.second = 0;
    return t;
}

// The caller must add the result to a component, which then owns and frees it.
icalproperty* x_property(const char* name, const char* value) {
    icalproperty* p = icalproperty_new_x(value);
    icalproperty_set_x_name(p, name);
    return p;
}

// seconds_before counts back from the event's start; a negative value puts the alarm after the
// start. The event takes ownership of the alarm.
void add_alarm(icalcomponent* event, const std::string& title, int seconds_before) {
    icalcomponent* alarm = icalcomponent_new_valarm();
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(alarm, icalproperty_new_description(title.c_str()));
    icaltriggertype trigger{};
    // A null time tells libical to write the trigger as a duration relative to the start: 3600
    // becomes one hour before.
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_from_int(-seconds_before);
    icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
    icalcomponent_add_component(event, alarm);
}

// Builds the whole calendar as one component tree and serialises it at the end. The choices on
// dates, repetition and alarms must stay those of build_ics_document, or the ratio would compare
// different work.
std::string build_with_libical(const std::vector<Deadline>& deadlines, long hour) {
    icalcomponent* calendar = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar, icalproperty_new_prodid("-//Brenthal//Remdex//FR"));
    icalcomponent_add_property(calendar, icalproperty_new_calscale("GREGORIAN"));
    icalcomponent_add_property(calendar, icalproperty_new_method(ICAL_METHOD_PUBLISH));
    icalcomponent_add_property(calendar, x_property("X-WR-CALNAME", "Remdex"));
    icalcomponent_add_property(calendar, x_property("X-WR-CALDESC", "Mes échéances et rendez-vous (Remdex)"));
    icalcomponent_add_property(calendar, icalproperty_new_refreshinterval(icaldurationtype_from_int(4 * 3600)));
    icalcomponent_add_property(calendar, x_property("X-PUBLISHED-TTL", "PT4H"));
    const icaltimetype now = icaltime_from_timet_with_zone(stamp.time_since_epoch().count(), 0,
                                                           icaltimezone_get_utc_timezone());
    for (const Deadline& d : deadlines) {
        auto due = read_date(d.due_date);
        // A deadline without a valid due date gives no event.
        if (!due) continue;
        icalcomponent* event = icalcomponent_new_vevent();
        std::string uid = (d.uid.empty() ? std::to_string(d.id) : d.uid) + "@" + remdex::ics_uid_host;
        icalcomponent_add_property(event, icalproperty_new_uid(uid.c_str()));
        icalcomponent_add_property(event, icalproperty_new_dtstamp(now));
        icalcomponent_add_property(event, icalproperty_new_summary(d.title.c_str()));
        auto end = read_date(d.end_date);
        // An end on or before the due date is ignored, as if none had been given.
        if (end && sys_days{*end} <= sys_days{*due}) end.reset();
        unsigned h = 0, m = 0;
        // A missing, malformed or out-of-range time makes the event an all-day one.
        bool timed = d.due_time && d.due_time->size() == 5 && std::sscanf(d.due_time->c_str(), "%2u:%2u", &h, &m) == 2 &&
                     h < 24 && m < 60;
        if (timed) {
            auto start = sys_seconds{sys_days{*due}} + hours{h} + minutes{m};
            // The end date takes the start's time of day; without one the event lasts an hour. For
            // i = 3, 2026-01-04 runs from 11:15 to 12:15.
            auto finish = end ? sys_seconds{sys_days{*end}} + hours{h} + minutes{m} : start + hours{1};
            icalcomponent_add_property(event, icalproperty_new_dtstart(ical_floating(start)));
            icalcomponent_add_property(event, icalproperty_new_dtend(ical_floating(finish)));
        } else {
            icalcomponent_add_property(event, icalproperty_new_dtstart(ical_date(*due)));
            // DTEND is exclusive for all-day events, hence the extra day: for i = 5, due
            // 2026-01-06 with an end on 2026-01-08 is written as 2026-01-09.
            icalcomponent_add_property(event,
                                       icalproperty_new_dtend(ical_date(year_month_day{sys_days{end.value_or(*due)} + days{1}})));
            // Transparent, so that an all-day deadline does not mark the whole day as busy.
            icalcomponent_add_property(event, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        }
        icalrecurrencetype rule;
        // Clearing sets the frequency to "no recurrence", which is the value tested below to
        // decide whether to add a rule.
        icalrecurrencetype_clear(&rule);
        // Weeks win over months when a deadline has both.
        if (d.repeat_weeks && *d.repeat_weeks > 0) {
            rule.freq = ICAL_WEEKLY_RECURRENCE;
            rule.interval = static_cast<short>(*d.repeat_weeks);
        } else if (d.recurrence_months && *d.recurrence_months > 0) {
            // Whole years become a yearly rule: 12 months gives YEARLY with interval 1, while 6
            // stays MONTHLY with interval 6.
            bool yearly = *d.recurrence_months % 12 == 0;
            rule.freq = yearly ? ICAL_YEARLY_RECURRENCE : ICAL_MONTHLY_RECURRENCE;
            rule.interval = static_cast<short>(yearly ? *d.recurrence_months / 12 : *d.recurrence_months);
        }
        if (rule.freq != ICAL_NO_RECURRENCE) icalcomponent_add_property(event, icalproperty_new_rrule(rule));
        // A hint made only of blanks adds no description.
        if (d.hint && d.hint->find_first_not_of(" \t\r\n") != std::string::npos)
            icalcomponent_add_property(event, icalproperty_new_description(d.hint->c_str()));
        icalcomponent_add_property(event, icalproperty_new_categories("Remdex"));
        std::vector<std::int64_t> offsets;
        for (auto r : d.reminders)
            if (r >= 0) offsets.push_back(r);
        // unique only drops neighbours, so the sort must come first. It also makes the cut below
        // keep the three reminders nearest the date: 60, 30, 7, 1, 0 becomes 0, 1, 7.
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        if (offsets.size() > 3) offsets.resize(3);
        for (auto r : offsets) {
            if (timed) {
                // Offset 0 would ring at the start itself, so it is skipped; the alarm one hour
                // before, added after the loop, covers the day.
                if (r != 0) add_alarm(event, d.title, static_cast<int>(r * 86400));
            } else {
                // An all-day event starts at midnight, so the notify hour is taken off the offset.
                // For r = 7 and hour 9: (10080 - 540) * 60 = 572400 seconds before midnight, which
                // is 09:00 seven days earlier. For r = 0 the result is negative, so the alarm
                // rings at 09:00 on the day.
                add_alarm(event, d.title, static_cast<int>((r * 1440 - 60 * hour) * 60));
            }
        }
        if (timed) add_alarm(event, d.title, 3600);
        icalcomponent_add_component(calendar, event);
    }
    // The _r variant hands over a buffer that the caller must free, so the text is copied first.
    // Freeing the calendar also frees every event, alarm and property added to it.
    char* text = icalcomponent_as_ical_string_r(calendar);
    std::string out(text);
    std::free(text);
    icalcomponent_free(calendar);
    return out;
}

// --- the benchmarks ---

void BM_build_ics(benchmark::State& state) {
    // Called before the loop so that seeding stays out of the measured time.
    Fixture& f = fixture();
    std::size_t size = 0;
    for (auto _ : state) {
        // The only one of the three whose loop reads the database, so its time includes the query.
        auto text = remdex::build_ics(*f.db, stamp);
        size = text->size();
        benchmark::DoNotOptimize(text);
    }
    // The size of the last text built, shown beside the times so that the outputs can be compared.
    state.counters["octets"] = static_cast<double>(size);
}

void BM_build_ics_document(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t size = 0;
    for (auto _ : state) {
        auto text = remdex::build_ics_document(f.deadlines, f.notify_hour, stamp);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["octets"] = static_cast<double>(size);
}

void BM_libical_reference(benchmark::State& state) {
    Fixture& f = fixture();
    // Reads the setting with the same function as the application's code, so that both sides place
    // the alarms at the same hour.
    const long hour = remdex::ics_notify_hour(f.notify_hour);
    std::size_t size = 0;
    for (auto _ : state) {
        auto text = build_with_libical(f.deadlines, hour);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["octets"] = static_cast<double>(size);
}

// All three use the same unit, which the ratios in main rely on.
BENCHMARK(BM_build_ics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_build_ics_document)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libical_reference)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's CPU time per iteration (steadier than wall time on a shared machine) for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that logs stay readable.
    RecordingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the library also reports aggregates such as the mean and deviation;
        // only real iteration runs are kept, and the last repetition replaces the earlier ones.
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("%d active deadlines\n", deadline_count);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& t = reporter.times;
    // Checked with contains because a filter may skip a benchmark, and operator[] would then
    // insert a zero and divide by it.
    if (t.contains("BM_build_ics_document") && t.contains("BM_libical_reference"))
        std::printf("ratio of CPU times libical / build_ics_document (same events, no query): %.2f\n",
                    t["BM_libical_reference"] / t["BM_build_ics_document"]);
    if (t.contains("BM_build_ics") && t.contains("BM_libical_reference"))
        std::printf("ratio of CPU times libical / build_ics (build_ics including its query): %.2f\n",
                    t["BM_libical_reference"] / t["BM_build_ics"]);
    // With an error code, a failed cleanup does not throw and the results already printed stand.
    std::error_code ignored;
    std::filesystem::remove_all(fixture().folder, ignored);
    return 0;
}
