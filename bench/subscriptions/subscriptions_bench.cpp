// A calendar of 5,000 events as a school or a club publishes them (single events, weekly series
// with an end, open-ended daily and yearly rules, moved and removed occurrences, Brussels and UTC
// times) read by calendar_import, then calendar_occurrences for one month of it: a month never
// asked before (expansion only), the first month after a new reading (the events read from the
// database and parsed again), and a month asked again (the cache). The target: under 20 ms for
// the month's answer.
//
//   subscriptions_bench [--benchmark_min_time=1]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "core/app/command_table.h"
#include "core/db/schema.h"
#include "shell/headless/headless_platform.h"

namespace {

using namespace remdex;

constexpr int event_count = 5000;

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string calendar_text() {
    std::mt19937 random(7);
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
    for (int i = 0; i < event_count; ++i) {
        const int year = 2025 + i % 3, month = 1 + static_cast<int>(random() % 12), day = 1 + static_cast<int>(random() % 28);
        const int hour = 8 + static_cast<int>(random() % 10);
        const std::string date = std::to_string(year) + two(month) + two(day);
        std::string uid = "event-" + std::to_string(i) + "@bench";
        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Activité " + std::to_string(i) +
                "\r\nLOCATION:Salle " + std::to_string(i % 12) + "\r\n";
        switch (i % 10) {
            case 0:  // a weekly series of a school year, one date removed
                text += "DTSTART;TZID=Europe/Brussels:" + date + "T" + two(hour) + "0000\r\nDTEND;TZID=Europe/Brussels:" + date +
                        "T" + two(hour + 1) + "0000\r\nRRULE:FREQ=WEEKLY;COUNT=36\r\nEXDATE;TZID=Europe/Brussels:" + date + "T" +
                        two(hour) + "0000\r\n";
                break;
            case 1:  // weekly until a date, two days a week
                text += "DTSTART:" + date + "T" + two(hour) + "3000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=" +
                        std::to_string(year + 1) + "0630T000000Z\r\n";
                break;
            case 2:  // all-day, a few days
                text += "DTSTART;VALUE=DATE:" + date + "\r\nDTEND;VALUE=DATE:" + std::to_string(year) + two(month) +
                        two(std::min(day + 3, 28)) + "\r\n";
                break;
            default:  // a single timed event
                text += "DTSTART;TZID=Europe/Brussels:" + date + "T" + two(hour) + "0000\r\nDTEND;TZID=Europe/Brussels:" + date +
                        "T" + two(hour + 2) + "0000\r\n";
        }
        if (i % 250 == 0) text += "RRULE:FREQ=DAILY\r\n";  // open-ended, from long ago for some
        if (i % 97 == 0) text += "RRULE:FREQ=YEARLY\r\n";
        text += "END:VEVENT\r\n";
        if (i % 10 == 0) {  // one occurrence of the series moved
            text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID;TZID=Europe/Brussels:" + date +
                    "T" + two(hour) + "0000\r\nDTSTART;TZID=Europe/Brussels:" + date + "T" + two(hour + 3) +
                    "0000\r\nSUMMARY:Déplacé\r\nEND:VEVENT\r\n";
        }
    }
    return text + "END:VCALENDAR\r\n";
}

struct Setup {
    std::filesystem::path folder;
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<FixedClock> clock;
    std::unique_ptr<AppState> state;
    std::string text;
};

Setup& setup() {
    static Setup s = [] {
        Setup made;
        std::random_device random;
        made.folder = std::filesystem::temp_directory_path() / ("remdex-subscriptions-bench-" + std::to_string(random()));
        made.platform = std::make_unique<HeadlessPlatform>(made.folder / "root", made.folder / "data");
        LocalTime now;
        parse_stamp("2026-03-10T09:00:00", now);
        made.clock = std::make_unique<FixedClock>(now);
        made.state = std::make_unique<AppState>(Config{}, *made.platform, *made.clock);
        auto db = open_database(made.platform->app_data_folder());
        if (!db) {
            std::fprintf(stderr, "%s\n", db.error().c_str());
            std::exit(1);
        }
        made.state->attach_database(std::move(*db));
        made.text = calendar_text();
        std::atexit([] { std::filesystem::remove_all(setup().folder); });
        return made;
    }();
    return s;
}

CommandResult run(const char* name, const nlohmann::json& args) {
    return run_command(*setup().state, *find_command(name), args);
}

void import_calendar() {
    auto done = run("calendar_import", {{"text", setup().text}, {"name", "École"}, {"themeId", "ecole"}});
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().c_str());
        std::exit(1);
    }
}

nlohmann::json month(int index) {
    const int year = 2025 + index / 12 % 3, m = 1 + index % 12;
    return {{"from", std::to_string(year) + "-" + two(m) + "-01"}, {"to", std::to_string(year) + "-" + two(m) + "-28"}};
}

void BM_ReadCalendar(benchmark::State& state) {
    for (auto _ : state) import_calendar();
    state.counters["events"] = event_count;
}
BENCHMARK(BM_ReadCalendar)->Unit(benchmark::kMillisecond);

// Each turn asks a month the cache does not hold: the calendar is read again (as a new reading
// does) outside the timing, so what is timed is one month's answer from scratch.
void BM_MonthFirstAfterReading(benchmark::State& state) {
    int index = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        import_calendar();
        state.ResumeTiming();
        auto answer = run("calendar_occurrences", month(index++));
        found = answer ? answer->size() : 0;
    }
    state.counters["occurrences"] = static_cast<double>(found);
}
BENCHMARK(BM_MonthFirstAfterReading)->Unit(benchmark::kMillisecond);

// The events already in memory (read and parsed once), each turn a month of the calendar's
// three years never asked before: the expansion of one month.
void BM_MonthNotAskedBefore(benchmark::State& state) {
    import_calendar();
    (void)run("calendar_occurrences", {{"from", "1990-01-01"}, {"to", "1990-01-31"}});
    int index = 0;
    for (auto _ : state) benchmark::DoNotOptimize(run("calendar_occurrences", month(index++)));
}
BENCHMARK(BM_MonthNotAskedBefore)->Unit(benchmark::kMillisecond)->Iterations(36);

void BM_MonthAskedAgain(benchmark::State& state) {
    import_calendar();
    (void)run("calendar_occurrences", month(4));
    for (auto _ : state) benchmark::DoNotOptimize(run("calendar_occurrences", month(4)));
}
BENCHMARK(BM_MonthAskedAgain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
