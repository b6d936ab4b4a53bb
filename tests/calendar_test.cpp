// The iCalendar document (compared to the octet with fixture files), its escaping and
// folding, the content hash of the feed, and the export to a file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/calendar/export.h"
#include "core/calendar/feed.h"
#include "core/calendar/ics.h"
#include "core/db/settings.h"
#include "core/lib/commands.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::TestApp;

namespace {

using namespace std::chrono;

// Each event carries a DTSTAMP, so a comparison to the octet needs a stamp that never moves.
const sys_seconds fixed_stamp = sys_days{2026y / March / 10} + 8h;

// The defaults let a test name only the columns it is about. Designated initialisers must follow
// the order of the fields here, so moving a field breaks the callers. `reminders` is JSON text: a
// list of days before the due date.
struct Row {
    std::optional<std::int64_t> id;
    std::optional<std::string> uid;
    std::string title;
    std::string due_date;
    std::optional<std::string> due_time = std::nullopt;
    std::optional<std::string> end_date = std::nullopt;
    std::optional<std::int64_t> recurrence_months = std::nullopt;
    std::optional<std::int64_t> repeat_weeks = std::nullopt;
    std::string reminders = "[]";
    std::optional<std::string> hint = std::nullopt;
    std::string status = "active";
    std::optional<std::string> theme = std::nullopt;
};

// Each row gets the same notes, "jamais exporté", a marker the shared-calendar test looks for in
// the output. The parameter numbers follow the SQL, not Row: status is ?10, uid ?11 and theme ?12.
// A failed ASSERT leaves only this helper; the calling test goes on.
void insert(Database& db, const Row& row) {
    auto q = db.prepare(
        "INSERT INTO deadlines (id, kind, title, category, due_date, due_time, end_date, recurrence_months,"
        " repeat_weeks, reminders, hint, notes, status, uid, theme, created_at, updated_at)"
        " VALUES (?1, 'autre', ?2, 'divers', ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'jamais exporté', ?10, ?11, ?12,"
        " '2026-01-01T08:00:00', '2026-01-01T08:00:00')");
    ASSERT_TRUE(q) << q.error();
    q->bind(1, row.id).bind(2, row.title).bind(3, row.due_date).bind(4, row.due_time).bind(5, row.end_date);
    q->bind(6, row.recurrence_months).bind(7, row.repeat_weeks).bind(8, row.reminders).bind(9, row.hint);
    q->bind(10, row.status).bind(11, row.uid).bind(12, row.theme);
    auto done = q->run();
    ASSERT_TRUE(done) << done.error();
}

// An unset or empty REMDEX_FIXTURES falls back to the folder beside this source file. Binary mode
// keeps the CR LF ends that the comparisons depend on. A file that cannot be opened is reported
// and read as empty text.
std::string fixture(const std::string& name) {
    const char* root = std::getenv("REMDEX_FIXTURES");
    auto folder = root && *root ? std::filesystem::path(root) : std::filesystem::path(__FILE__).parent_path() / "fixtures";
    std::ifstream in(folder / "calendar" / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string build(TestApp& app, sys_seconds stamp = fixed_stamp) {
    auto text = build_ics(app.db(), stamp);
    EXPECT_TRUE(text) << text.error();
    return text.value_or("");
}

// Splits at LF and drops one CR before it, so a lone CR stays inside its line. Folded
// continuations begin with a space and are not joined: a long property comes back as its first
// physical line only.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

}  // namespace

TEST(IcsDocument, NoActiveDeadlineIsHeaderAndEnd) {
    TestApp app;
    insert(app.db(), {.uid = "fini", .title = "Déjà fait", .due_date = "2025-03-01", .status = "done"});
    EXPECT_EQ(build(app), fixture("empty.ics"));
}

// One deadline per rule, inserted out of order: dates, times, ends, repetition, description,
// alarms, escaping, folding, the numeric identifier, and the rows that are left out.
TEST(IcsDocument, EveryRuleMatchesTheFixtureToTheOctet) {
    TestApp app;
    Database& db = app.db();
    // With "SUMMARY:" (8 octets) the line is 108 octets long and must fold: 67 digits on the first
    // line, 33 on the second.
    const std::string hundred = [] {
        std::string s;
        for (int i = 0; i < 10; ++i) s += "0123456789";
        return s;
    }();
    // Out of order, with 1 twice, 0 for the day itself and a negative number, so one list covers
    // sorting, duplicates and values out of range.
    const std::string tricky_reminders = "[7, 1, 1, 30, 0, -2]";
    insert(db, {.uid = "nouvel-an", .title = "Réveillon", .due_date = "2025-12-31", .due_time = "23:00",
                .end_date = "2025-12-31"});
    // "SUMMARY:" and 66 letters make 74 octets. The two octets of "é" would straddle the limit of
    // 75, so the fold has to come before it. The time 25:00 does not exist.
    insert(db, {.uid = "accents", .title = std::string(66, 'a') + "éz", .due_date = "2025-06-15", .due_time = "25:00"});
    // The hint is nothing but blanks and line breaks, which is not the same as an absent one.
    insert(db, {.uid = "long", .title = hundred, .due_date = "2025-06-01", .reminders = "[1]", .hint = "  \n \r\n\t"});
    // Without a uid the event is named after id 42. Neither 0 months nor -1 weeks is a usable
    // interval, and the hint mixes a backslash, a semicolon, a comma and the three kinds of line
    // break.
    insert(db, {.id = 42, .uid = std::nullopt, .title = "Taxe, voiture; 2025", .due_date = "2025-05-01",
                .recurrence_months = 0, .repeat_weeks = -1, .reminders = "[1]",
                .hint = "Voir C:\\Taxes;\r\nréf. 12,5\nfin\rici"});
    // Both kinds of repetition are set at once; the fixture settles which one is written.
    insert(db, {.uid = "seminaire", .title = "Séminaire", .due_date = "2025-04-10", .due_time = "10:00",
                .end_date = "2025-04-12", .recurrence_months = 12, .repeat_weeks = 2, .reminders = "[0]"});
    insert(db, {.uid = "dentiste", .title = "Dentiste", .due_date = "2025-04-01", .due_time = "23:30",
                .recurrence_months = 18, .reminders = tricky_reminders});
    // The end lies before the start, on a row that also repeats.
    insert(db, {.uid = "passe", .title = "Fin avant le début", .due_date = "2025-03-27", .end_date = "2025-03-01",
                .recurrence_months = 12});
    insert(db, {.uid = "pneus", .title = "Pneus", .due_date = "2025-03-25", .end_date = "2025-03-25",
                .recurrence_months = 24, .reminders = tricky_reminders});
    insert(db, {.uid = "conges", .title = "Congés", .due_date = "2025-03-20", .end_date = "2025-03-22",
                .reminders = "[0]", .hint = "Prévenir l'école"});
    insert(db, {.uid = "ct-1", .title = "Contrôle technique", .due_date = "2025-03-14"});
    // Left out: done, impossible date.
    insert(db, {.uid = "fini", .title = "Fini", .due_date = "2025-03-01", .status = "done"});
    // 30 February has the right shape but is no day of the calendar, so a check of the format
    // alone would let it through.
    insert(db, {.uid = "mauvaise", .title = "Mauvaise date", .due_date = "2025-02-30"});
    // A short form every other reader of dates accepts is exported too (last: rows come in text order).
    insert(db, {.uid = "courte", .title = "Date courte", .due_date = "2025-3-4"});

    const std::string expected = fixture("rules.ics");
    const std::string actual = build(app);
    // EXPECT rather than ASSERT, so that the search for the differing line below still runs.
    EXPECT_EQ(actual, expected);
    // On a mismatch, the first differing line says more than two long texts.
    std::istringstream a(actual), e(expected);
    std::string la, le;
    // The loop follows the expected lines. Extra lines at the end of the actual text show only in
    // the comparison above.
    for (int n = 1; std::getline(e, le); ++n) {
        std::getline(a, la);
        if (la != le) {
            ADD_FAILURE() << "line " << n << ": expected [" << le << "] got [" << la << "]";
            break;
        }
    }
}

// A calendar shared with someone else holds the items of its themes only, and of each only
// what anyone may see: title, dates, times, repetition. Never notes, amounts, hints,
// checklists, documents or the user's reminders.
TEST(IcsDocument, SharedCalendarMatchesTheFixture) {
    TestApp app;
    Database& db = app.db();
    // An hour other than the default of 9, together with reminders on several rows, shows that
    // neither setting nor reminders bring an alarm into a shared calendar.
    ASSERT_TRUE(put_setting(db, "notify_hour", "7"));
    insert(db, {.uid = "garde-moi", .title = "Léo et Emma chez moi", .due_date = "2026-03-13", .due_time = "17:00",
                .end_date = "2026-03-19", .repeat_weeks = 2, .reminders = "[1, 0]",
                .hint = "Prendre le cartable", .theme = "garde"});
    insert(db, {.uid = "garde-autre", .title = "Léo et Emma chez Thomas", .due_date = "2026-03-20",
                .end_date = "2026-03-26", .repeat_weeks = 2, .theme = "garde"});
    insert(db, {.uid = "piscine", .title = "Piscine; bonnet, lunettes", .due_date = "2026-03-11", .due_time = "14:00",
                .repeat_weeks = 1, .reminders = "[0]", .theme = "activites"});
    insert(db, {.uid = "carte", .title = "Carte d'identité de Léo", .due_date = "2026-09-01", .recurrence_months = 120,
                .reminders = "[30]", .hint = "Photo récente", .theme = "garde"});
    // Left out: other themes, no theme, done.
    insert(db, {.uid = "impots", .title = "Impôts", .due_date = "2026-06-30", .theme = "impots"});
    insert(db, {.uid = "voiture", .title = "Contrôle technique", .due_date = "2026-04-02"});
    insert(db, {.uid = "fini", .title = "Garde passée", .due_date = "2026-02-27", .status = "done", .theme = "garde"});
    // Runs after the inserts so that every row, shared or not, holds an amount and a checklist
    // that could leak.
    ASSERT_TRUE(db.execute_batch("UPDATE deadlines SET amount = 125.5, checklist = '[{\"text\":\"Sac de sport\"}]'"));

    // "vacances" matches no row: a chosen theme without items is no error.
    auto shared = build_shared_ics(db, "Pour Thomas, de Léa", {"garde", "activites", "vacances"}, fixed_stamp);
    ASSERT_TRUE(shared) << shared.error();
    EXPECT_EQ(*shared, fixture("shared.ics"));
    // These searches do not rely on the fixture, so they still hold if it is regenerated with a
    // leak in it. "125" finds the amount however its decimals are written; the last three are
    // titles of rows left out.
    for (const char* never : {"jamais exporté", "125", "Sac de sport", "Prendre le cartable", "Photo récente", "VALARM",
                              "DESCRIPTION", "Impôts", "Contrôle technique", "Garde passée"})
        EXPECT_EQ(shared->find(never), std::string::npos) << never;

    // An empty list of themes must mean nothing shared, not everything. The document is still
    // complete, with its header and its end.
    auto empty = build_shared_ics(db, "Pour Thomas", {}, fixed_stamp);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->find("BEGIN:VEVENT"), std::string::npos);
    EXPECT_TRUE(empty->ends_with("X-PUBLISHED-TTL:PT4H\r\nEND:VCALENDAR\r\n"));
}

// The all-day offset follows `notify_hour`: a signed integer, anything else counts as 9.
TEST(IcsDocument, NotifyHourDecidesAllDayTriggers) {
    struct Case {
        std::optional<std::string> setting;
        std::string same_day, day_before;
    };
    // The trigger is hour × 60 − days × 1440 minutes from midnight: for 9, 540 on the day and 540
    // − 1440 = −900 the day before. For 30, the day before is still positive: 1800 − 1440 = 360.
    // Zero is written with a minus, "-PT0M". One leading sign is accepted; a sign alone, two
    // signs, a blank, a decimal, a suffix or a number beyond 64 bits gives the same result as 9.
    const std::vector<Case> cases = {
        {std::nullopt, "PT540M", "-PT900M"},   {"9", "PT540M", "-PT900M"},   {"0", "-PT0M", "-PT1440M"},
        {"+10", "PT600M", "-PT840M"},          {"-2", "-PT120M", "-PT1560M"}, {"30", "PT1800M", "PT360M"},
        {"", "PT540M", "-PT900M"},             {"-", "PT540M", "-PT900M"},    {"+", "PT540M", "-PT900M"},
        {"+-3", "PT540M", "-PT900M"},          {" 7", "PT540M", "-PT900M"},   {"7.5", "PT540M", "-PT900M"},
        {"8h", "PT540M", "-PT900M"},           {"99999999999999999999", "PT540M", "-PT900M"},
    };
    for (const auto& c : cases) {
        TestApp app;
        insert(app.db(), {.uid = "x", .title = "Permis", .due_date = "2026-05-01", .reminders = "[1, 0]"});
        // Without a value nothing is stored, which keeps the absent setting apart from the empty
        // one.
        if (c.setting) {
            ASSERT_TRUE(put_setting(app.db(), "notify_hour", *c.setting));
        }
        // The reminders are stored as [1, 0] but the alarm of the day itself comes first: the
        // order is by number of days, not as stored.
        EXPECT_EQ(lines_starting(build(app), "TRIGGER:"),
                  (std::vector<std::string>{"TRIGGER:" + c.same_day, "TRIGGER:" + c.day_before}))
            << "notify_hour " << c.setting.value_or("(absent)");
    }
}

TEST(IcsDocument, HugeValuesDoNotWrapAround) {
    TestApp app;
    insert(app.db(), {.uid = "x", .title = "Loin", .due_date = "2026-05-01", .reminders = "[9223372036854775807]"});
    // The lowest 64-bit hour and the highest 64-bit number of days both push the trigger back, so
    // their sizes add up instead of cancelling out.
    ASSERT_TRUE(put_setting(app.db(), "notify_hour", "-9223372036854775808"));
    // 9223372036854775807 × 1440 + 60 × 9223372036854775808, beyond 64 bits.
    EXPECT_EQ(lines_starting(build(app), "TRIGGER:"),
              std::vector<std::string>{"TRIGGER:-PT13835058055282163710560M"});
}

// Rows written by another computer or an older version: every date the core reads is exported,
// and no stored text can end a line early.
TEST(IcsDocument, ShortDateFormsAndLineBreaksInStoredValues) {
    TestApp app;
    // Month, day and hour each have a single digit; the output pads them to two. An end date
    // without an end time takes the start time, 09:05.
    insert(app.db(), {.uid = "court-1234", .title = "Mois court", .due_date = "2026-3-9", .due_time = "9:05",
                      .end_date = "2026-3-10"});
    // A raw line break would start a new property. In the uid, CR LF, CR and LF are removed; in
    // the title the break becomes the two characters "\n", which a calendar shows as a new line.
    insert(app.db(), {.uid = "a\r\nX-INJECTED:1\rY-INJECTED:2\nZ", .title = "Ligne\rcassée", .due_date = "2026-04-01"});
    const std::string text = build(app);
    EXPECT_EQ(lines_starting(text, "DTSTART:"), (std::vector<std::string>{"DTSTART:20260309T090500"}));
    EXPECT_EQ(lines_starting(text, "DTEND:"), (std::vector<std::string>{"DTEND:20260310T090500"}));
    EXPECT_EQ(lines_starting(text, "UID:a"), (std::vector<std::string>{"UID:aX-INJECTED:1Y-INJECTED:2Z@remdex.be"}));
    EXPECT_TRUE(lines_starting(text, "X-INJECTED").empty());
    EXPECT_TRUE(lines_starting(text, "Y-INJECTED").empty());
    EXPECT_EQ(lines_starting(text, "SUMMARY:Ligne"), (std::vector<std::string>{"SUMMARY:Ligne\\ncassée"}));
    // lines_starting splits at LF only and would not reveal a lone CR. A CR as the very last
    // character fails as well, since substr then returns one character.
    for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1))
        EXPECT_EQ(text.substr(at, 2), "\r\n") << "a lone CR at " << at;
}

TEST(IcsDocument, DatabaseErrorIsReturned) {
    TestApp app;
    // With the table renamed the query fails, and the database's own message must reach the caller
    // rather than an empty calendar, which would look like a valid one.
    ASSERT_TRUE(app.db().execute_batch("ALTER TABLE deadlines RENAME TO gone"));
    auto text = build_ics(app.db(), fixed_stamp);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "no such table: deadlines");
}

// The backslash goes first: "a\;b" becomes "a\\;b", then the semicolon gets its own, "a\\\;b". In
// the other order the backslash just added would be doubled. CR CR LF counts as two breaks: a lone
// CR, then a CR LF.
TEST(EscapeText, ReplacementsInOrder) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Taxe, voiture; 2025", "Taxe\\, voiture\\; 2025"},
        {"a\\;b", "a\\\\\\;b"},          // the backslash is doubled before ";" gets its own
        {"l1\r\nl2\nl3", "l1\\nl2\\nl3"},  // CR LF is one line break
        {"a\rb", "a\\nb"},                // a lone CR is a line break too
        {"\r\r\n", "\\n\\n"},
        {"Note: \"ok\"", "Note: \"ok\""},  // colons and quotes untouched
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(escape_text(input), expected) << input;
}

TEST(WriteLine, FoldsAt75OctetsWithoutSplittingCharacters) {
    struct Case {
        std::string line;
        std::string expected;
    };
    const std::string x74(74, 'x'), x75(75, 'x');
    // The 75 octets leave out the CR LF. 74 + 2 for "é" makes 76 and folds before the character,
    // while 71 + 4 for the emoji makes exactly 75 and stays whole. 150 octets give 75, then a
    // space and 74, then a space and 1.
    const std::vector<Case> cases = {
        {"", "\r\n"},
        {x75, x75 + "\r\n"},
        {x75 + "y", x75 + "\r\n y\r\n"},
        {x74 + "é", x74 + "\r\n é\r\n"},                // 2 octets do not fit in the last one
        {x74 + "€", x74 + "\r\n €\r\n"},                // 3 octets
        {std::string(72, 'x') + "😀", std::string(72, 'x') + "\r\n 😀\r\n"},  // 4 octets
        {std::string(71, 'x') + "😀", std::string(71, 'x') + "😀\r\n"},      // exactly 75
        // The continuation space counts: 74 more octets fit on the second line.
        {std::string(75 + 74 + 1, 'x'), x75 + "\r\n " + x74 + "\r\n x\r\n"},
    };
    for (const auto& c : cases) {
        // Starts with text already in the buffer: write_line appends, and counts octets from the
        // start of its own line, not of the buffer.
        std::string out = "before\r\n";
        write_line(out, c.line);
        EXPECT_EQ(out, "before\r\n" + c.expected) << c.line.size() << " octets";
    }
}

TEST(WriteLine, LongTextOfMixedWidthsUnfoldsBackIntoItself) {
    std::string line = "DESCRIPTION:";
    // The four characters take 2 + 3 + 1 + 4 = 10 octets, so the line has 12 + 600 = 612 and folds
    // at several places within the pattern.
    for (int i = 0; i < 60; ++i) line += "é€a😀";
    std::string out;
    write_line(out, line);
    std::string unfolded;
    std::istringstream in(out);
    bool first = true;
    for (std::string physical; std::getline(in, physical);) {
        ASSERT_EQ(physical.back(), '\r');
        physical.pop_back();
        EXPECT_LE(physical.size(), 75u);
        if (!first) {
            ASSERT_EQ(physical.front(), ' ');
            // In UTF-8 the octets after the first of a character have the form 10xxxxxx, so the
            // mask 0xC0 gives 0x80 for them and for no others.
            physical.erase(0, 1);
            // No continuation starts inside a character.
            EXPECT_NE(static_cast<unsigned char>(physical.front()) & 0xC0, 0x80);
        }
        first = false;
        unfolded += physical;
    }
    EXPECT_EQ(unfolded, line);
}

TEST(FeedHash, IgnoresTheTimeStampButNotTheData) {
    TestApp app;
    insert(app.db(), {.uid = "x", .title = "Assurance", .due_date = "2026-05-01", .reminders = "[7]"});
    const std::string first = build(app, fixed_stamp);
    const std::string minute_later = build(app, fixed_stamp + 1min);
    // The documents must really differ, and in their stamps, or the equal hashes below would prove
    // nothing.
    ASSERT_NE(first, minute_later);
    EXPECT_NE(lines_starting(first, "DTSTAMP:"), lines_starting(minute_later, "DTSTAMP:"));
    EXPECT_EQ(feed_content_hash(first), feed_content_hash(minute_later));
    EXPECT_EQ(feed_content_hash(first).size(), 64u);

    // Same stamp, new title: only the data can account for the change of hash.
    ASSERT_TRUE(app.db().execute_batch("UPDATE deadlines SET title = 'Assurance auto'"));
    EXPECT_NE(feed_content_hash(build(app, fixed_stamp)), feed_content_hash(first));
}

TEST(FeedHash, IsTheSha256OfTheLinesWithoutEndsOrTimeStamps) {
    // SHA-256 of "ABC" + "D E": line ends are dropped, folded continuations stay.
    EXPECT_EQ(feed_content_hash("A\r\nDTSTAMP:20260101T000000Z\r\nBC\nD E\r\n"),
              "a59cb87ca4b4dc2ca911221a7ca171c8aaccabfe563c1cbb9c838c423eaa8d19");
}

TEST(ExportIcs, WritesTheFileInDownloadsAndReplacesIt) {
    TestApp app;
    insert(app.db(), {.uid = "x", .title = "Première version", .due_date = "2026-05-01"});
    auto command = find_command("export_ics");
    ASSERT_NE(command, nullptr);
    auto first = run_command(*app.state, *command, nlohmann::json::object());
    ASSERT_TRUE(first) << first.error();
    const auto expected_path = app.folder.path() / "root" / "home" / "Downloads" / "Remdex-agenda.ics";
    EXPECT_EQ(first->get<std::string>(), expected_path.string());

    // The new title is shorter than the first. Writing over the old file without cutting it would
    // leave a tail, which the checks of the end and of the hash would catch.
    ASSERT_TRUE(app.db().execute_batch("UPDATE deadlines SET title = 'Seconde'"));
    auto second = run_command(*app.state, *command, nlohmann::json::object());
    ASSERT_TRUE(second) << second.error();
    // The same path again: the second export replaces the file rather than adding a numbered copy
    // beside it.
    EXPECT_EQ(*second, *first);
    std::ifstream in(expected_path, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(written.starts_with("BEGIN:VCALENDAR\r\n"));
    EXPECT_TRUE(written.ends_with("END:VCALENDAR\r\n"));
    EXPECT_NE(written.find("SUMMARY:Seconde\r\n"), std::string::npos);
    EXPECT_EQ(written.find("Première"), std::string::npos);
    // The export has a stamp of its own, so the two texts are compared through the hash, which
    // ignores it.
    EXPECT_EQ(feed_content_hash(written), feed_content_hash(build(app)));
}

TEST(ExportIcs, UnwritableFolderGivesTheSystemText) {
    TestApp app;
    auto home = app.folder.path() / "root" / "home";
    std::filesystem::create_directories(home);
    // The temporary stream closes at the end of this statement, so the plain file is in place
    // before the command runs. A path that goes through it fails with the system's "Not a
    // directory".
    std::ofstream(home / "Downloads") << "a file where the folder should be";
    auto result = run_command(*app.state, *find_command("export_ics"), nlohmann::json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Not a directory");
}

TEST(OpenFile, HandsThePathToTheDefaultHandler) {
    TestApp app;
    auto command = find_command("open_file");
    auto opened = run_command(*app.state, *command, {{"path", "/tmp/Remdex-agenda.ics"}});
    ASSERT_TRUE(opened) << opened.error();
    // Success carries no value, only JSON null; the path is checked through what the test platform
    // recorded.
    EXPECT_TRUE(opened->is_null());
    EXPECT_EQ(app.platform.opened(), std::vector<std::string>{"/tmp/Remdex-agenda.ics"});

    // The handler's own message must come back unchanged, with nothing put before it.
    app.platform.script_default_handler_failure("Aucune application pour ce fichier");
    auto failed = run_command(*app.state, *command, {{"path", "/tmp/x.ics"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Aucune application pour ce fichier");
}
