// Saving, completing, rolling forward, deleting deadlines and their checklists, through the
// command table as the interface calls them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/lib/dates.h"
#include "core/db/records.h"
#include "core/lib/commands.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::at;
using remdex::testing::TestApp;
using json = nlohmann::json;

namespace {

// Follows the path of a call from the interface: look the command up by name, decode the
// arguments, run it. An unknown name or a decoding error is returned as a failed result, so tests
// check it like a refusal by the command itself.
CommandResult call(TestApp& app, const std::string& name, const json& args) {
    const Command* command = find_command(name);
    if (!command) return std::unexpected("no command " + name);
    if (auto decoded = decode_arguments(*command, args); !decoded) return std::unexpected(decoded.error());
    auto result = run_command(*app.state, *command, args);
    // The follow-up (alert refresh, household sync) must not run into what the test reads next,
    // a statement trace above all.
    app.state->wait_for_tasks();
    return result;
}

// A complete input that passes the checks; each case patches just what it is about. It has no id,
// so saving it as it is creates a deadline.
json base_input() {
    return {{"kind", "controle_technique"},
            {"title", "Contrôle technique"},
            {"category", "vehicule"},
            {"dueDate", "2026-04-01"},
            {"reminders", {30, 7, 1, 0}}};
}

// Merge patch replaces arrays whole instead of joining them, so a patched `reminders` list is
// exactly what the command receives. Because null removes a member, a null in a case tests an
// absent member, not a null one.
json with(json input, const json& patch) {
    input.merge_patch(patch);  // a null in the patch removes the member
    return input;
}

CommandResult save(TestApp& app, const json& input) { return call(app, "save_deadline", {{"input", input}}); }

// For queries that answer a single number. It reads the database directly, past the commands, so
// it shows what is really stored.
std::int64_t count(TestApp& app, const std::string& sql) {
    auto q = app.db().prepare(sql);
    EXPECT_TRUE(q && q->step().value_or(false));
    return q->column_int64(0);
}

// Binds the id to `?1` and expects a row. The optional keeps SQL NULL apart from an empty text.
std::optional<std::string> column_text(TestApp& app, const std::string& sql, std::int64_t id) {
    auto q = app.db().prepare(sql);
    q->bind(1, id);
    EXPECT_TRUE(q->step().value_or(false));
    return q->column_optional_text(0);
}

// Inserts a row without going through `save_deadline`, so tests can store states that saving
// refuses, such as an unreadable date. Both steps are ticked and the timestamps lie in 2025, which
// makes a reset tick or a touched row easy to see. `renew_from` is left unset, as in a row older
// than that column.
std::int64_t seed(TestApp& app, const std::string& due, std::optional<std::string> end, std::optional<int> weeks,
                  std::optional<int> months = {}, const std::string& status = "active") {
    auto q = app.db().prepare(
        "INSERT INTO deadlines (kind, title, category, due_date, end_date, repeat_weeks, recurrence_months, status,"
        " created_at, updated_at, uid, checklist)"
        " VALUES ('k', 'T', 'agenda', ?1, ?2, ?3, ?4, ?5, '2025-01-01T08:00:00', '2025-01-01T08:00:00',"
        " lower(hex(randomblob(16))), '[{\"text\":\"Sac\",\"done\":true},{\"text\":\"\",\"done\":true}]')");
    // An empty optional is stored as NULL, so a deadline without end date or repetition looks as
    // it does in a real file.
    q->bind(1, due).bind(2, end).bind(3, weeks).bind(4, months).bind(5, status);
    EXPECT_TRUE(q->run());
    // `id` is the INTEGER PRIMARY KEY, so the last rowid is the id of the deadline.
    return app.db().last_insert_rowid();
}

}  // namespace

// ---- saving: checks in their order, each with its message; a refusal writes nothing ----

TEST(SaveDeadline, RefusalsCarryTheirMessageAndWriteNothing) {
    struct Case {
        const char* what;
        json patch;
        std::string message;
    };
    // Cases with two faults pin the order of the checks: title, due date, start date, time, end
    // date. Times and end dates are trimmed before they are checked and quoted, the due date is
    // not. Spans are differences in days: 2024-01-01 to 2025-01-02 is 367, one above the limit of
    // 366. From April 1 to April 15 is 14 days, which equals two weeks and is already too long for
    // that repetition.
    const std::vector<Case> cases = {
        {"blank title", {{"title", "   "}}, "Donnez un nom à cette échéance"},
        {"blank title before bad date", {{"title", "\t"}, {"dueDate", "x"}}, "Donnez un nom à cette échéance"},
        {"impossible day", {{"dueDate", "2026-02-29"}}, "Date invalide : 2026-02-29"},
        {"other date form", {{"dueDate", "01/04/2026"}}, "Date invalide : 01/04/2026"},
        {"due date not trimmed", {{"dueDate", " 2026-04-01"}}, "Date invalide :  2026-04-01"},
        {"start date", {{"startDate", "demain"}}, "Date invalide : demain"},
        {"start date before time", {{"startDate", "x"}, {"dueTime", "99:00"}}, "Date invalide : x"},
        {"time out of range, trimmed", {{"dueTime", " 25:00 "}}, "Heure invalide : 25:00"},
        {"time without minutes", {{"dueTime", "9h"}}, "Heure invalide : 9h"},
        {"end date unreadable, trimmed", {{"endDate", " 2026-13-01 "}}, "Date invalide : 2026-13-01"},
        {"end before start", {{"endDate", "2026-03-31"}}, "La date de fin est avant la date de début"},
        {"367 days", {{"dueDate", "2024-01-01"}, {"endDate", "2025-01-02"}}, "Un événement dure au plus un an"},
        {"14 days every 2 weeks",
         {{"endDate", "2026-04-15"}, {"repeatWeeks", 2}},
         "L'événement dure plus longtemps que l'écart entre deux répétitions"},
        {"time checked before end date", {{"dueTime", "7:60"}, {"endDate", "2026-03-01"}}, "Heure invalide : 7:60"},
    };
    TestApp app;
    for (const auto& c : cases) {
        auto result = save(app, with(base_input(), c.patch));
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.message) << c.what;
    }
    // All cases share one database, so a single row here means that one of the refusals wrote
    // something.
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM deadlines"), 0);

    // The same refusals on an edit leave the stored row as it was.
    ASSERT_TRUE(save(app, with(base_input(), {{"checklist", {{{"text", "a"}}}}})));
    // Moves the clock by a day, so that any write to the row would show in `updated_at`.
    app.clock.set(at("2026-03-11T09:00:00"));
    for (const auto& c : cases) {
        // Each edit also asks to clear the checklist and remove the photo. The patch of the case
        // is merged last, and its refusal must stop these other changes as well.
        auto result = save(app, with(base_input(), with({{"id", 1}, {"checklist", json::array()}, {"removePhoto", true}},
                                                         c.patch)));
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.message) << c.what;
    }
    // Joins both columns into one text: the time is still that of the creation and the step is
    // still there.
    EXPECT_EQ(column_text(app, "SELECT updated_at || checklist FROM deadlines WHERE id = ?1", 1),
              R"(2026-03-10T09:00:00[{"text":"a","done":false}])");
}

TEST(SaveDeadline, NormalisesWhatItStores) {
    struct Case {
        const char* what;
        json patch;
        const char* member;  // of the answered Deadline
        json expected;
    };
    const std::string fifty(50, 't');
    std::string accented;
    // An `é` takes two bytes in UTF-8, so 45 of them are 90 bytes. Cutting at 40 characters leaves
    // 80 bytes; a cut at 40 bytes would leave just 20 letters.
    for (int i = 0; i < 45; ++i) accented += "é";
    std::string forty_accented;
    for (int i = 0; i < 40; ++i) forty_accented += "é";
    // Values out of range are dropped here, not refused. Reminders keep 0 to 400, largest first
    // and without duplicates, so 0, 400, 401, -1, 7, 7 becomes 400, 7, 0. If none remain, 7, 1, 0
    // is used, which is not the default for unreadable stored reminders. Blank notes become null
    // but a blank hint is kept, and notes that are not blank keep their spaces. An end date equal
    // to the due date is stored as none.
    const std::vector<Case> cases = {
        {"title trimmed", {{"title", "  Loyer \u00a0"}}, "title", "Loyer"},
        {"reminders filtered, sorted, unique", {{"reminders", {0, 400, 401, -1, 7, 7}}}, "reminders", {400, 7, 0}},
        {"no reminders", {{"reminders", json::array()}}, "reminders", {7, 1, 0}},
        {"only out of range", {{"reminders", {500}}}, "reminders", {7, 1, 0}},
        {"short time padded", {{"dueTime", "9:05"}}, "dueTime", "09:05"},
        {"blank time", {{"dueTime", "  "}}, "dueTime", nullptr},
        {"empty start date", {{"startDate", ""}}, "startDate", nullptr},
        {"start date kept", {{"startDate", "2026-03-01"}}, "startDate", "2026-03-01"},
        {"end equal to due", {{"endDate", "2026-04-01"}}, "endDate", nullptr},
        {"365 days", {{"dueDate", "2024-01-01"}, {"endDate", "2024-12-31"}}, "endDate", "2024-12-31"},
        {"366 days", {{"dueDate", "2024-01-01"}, {"endDate", "2025-01-01"}}, "endDate", "2025-01-01"},
        {"end trimmed", {{"endDate", " 2026-04-03 "}}, "endDate", "2026-04-03"},
        {"13 days every 2 weeks", {{"endDate", "2026-04-14"}, {"repeatWeeks", 2}}, "repeatWeeks", 2},
        {"53 weeks dropped, span not checked", {{"endDate", "2026-12-01"}, {"repeatWeeks", 53}}, "repeatWeeks", nullptr},
        {"0 weeks", {{"repeatWeeks", 0}}, "repeatWeeks", nullptr},
        {"no recurrence at 0", {{"recurrenceMonths", 0}}, "recurrenceMonths", nullptr},
        {"no recurrence below 0", {{"recurrenceMonths", -3}}, "recurrenceMonths", nullptr},
        {"recurrence", {{"recurrenceMonths", 12}}, "recurrenceMonths", 12},
        {"theme cut to 40", {{"theme", " " + fifty + " "}}, "theme", fifty.substr(0, 40)},
        {"theme cut by characters", {{"theme", accented}}, "theme", forty_accented},
        {"blank theme", {{"theme", "  "}}, "theme", nullptr},
        {"blank notes", {{"notes", " \n "}}, "notes", nullptr},
        {"notes as received", {{"notes", " à voir "}}, "notes", " à voir "},
        {"blank hint kept", {{"hint", "  "}}, "hint", "  "},
        {"amount", {{"amount", 12.5}}, "amount", 12.5},
        {"unknown members ignored", {{"colour", "red"}}, "status", "active"},
        {"renewal from the due date by default", {{"recurrenceMonths", 12}}, "renewFrom", "due"},
        {"renewal from the day it is done", {{"renewFrom", "done"}}, "renewFrom", "done"},
        {"renewal rule null", {{"renewFrom", nullptr}}, "renewFrom", "due"},
    };
    TestApp app;
    // No case has an id, so each one adds a row and cannot be affected by the one before.
    for (const auto& c : cases) {
        auto result = save(app, with(base_input(), c.patch));
        ASSERT_TRUE(result) << c.what << ": " << result.error();
        // Compares JSON values, so an expected `nullptr` requires a null in the answer and not an
        // empty text or a zero.
        EXPECT_EQ((*result)[c.member], c.expected) << c.what;
    }
}

TEST(SaveDeadline, CreateWritesOneRowWithItsStatementsAndStoredForms) {
    TestApp app("2026-03-10T09:15:00");
    std::vector<std::string> trace;
    // The trace covers the save alone; it is detached before the test runs queries of its own.
    app.db().set_trace(&trace);
    auto saved = save(app, with(base_input(), {{"reminders", {1, 30}}, {"dueTime", "8:00"}}));
    app.db().set_trace(nullptr);
    ASSERT_TRUE(saved) << saved.error();
    // The row and its photo are one unit of work: a stop in between leaves neither.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0], "SAVEPOINT remdex_work");
    // The exact text ties the parameter numbers to the order of the binds. `?11` appears twice, so
    // both timestamps come from one reading of the clock. SQLite draws the uid itself, and the
    // photo is not among the columns because it is written separately.
    EXPECT_EQ(trace[1],
              "INSERT INTO deadlines (kind, title, category, due_date, start_date, recurrence_months, reminders, hint, "
              "notes, amount, status, created_at, updated_at, due_time, uid, checklist, end_date, theme, repeat_weeks, "
              "renew_from) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'active', ?11, ?11, ?12, lower(hex(randomblob(16))), "
              "?13, ?14, ?15, ?16, ?17)");
    const auto& d = *saved;
    EXPECT_EQ(d["id"], 1);
    EXPECT_EQ(d["status"], "active");
    EXPECT_EQ(d["completedAt"], nullptr);
    EXPECT_EQ(d["createdAt"], "2026-03-10T09:15:00");
    EXPECT_EQ(d["updatedAt"], "2026-03-10T09:15:00");
    // An input without a checklist creates an empty list, never null, so the interface can loop
    // over it directly.
    EXPECT_EQ(d["checklist"], json::array());
    EXPECT_EQ(d["attachments"], 0);
    EXPECT_EQ(d["hasPhoto"], false);
    // 16 random bytes in hexadecimal make 32 characters.
    EXPECT_EQ(d["uid"].get<std::string>().size(), 32u);
    // The input gave 1 then 30. The list is sorted before it is written as JSON text, so the file
    // holds the normalised form and not just the answer.
    EXPECT_EQ(column_text(app, "SELECT reminders FROM deadlines WHERE id = ?1", 1), "[30,1]");
    EXPECT_EQ(column_text(app, "SELECT checklist FROM deadlines WHERE id = ?1", 1), "[]");
    EXPECT_EQ(column_text(app, "SELECT due_time FROM deadlines WHERE id = ?1", 1), "08:00");
}

TEST(SaveDeadline, EditChangesTheFieldsButNotTheLifeOfTheRow) {
    TestApp app("2026-03-10T09:00:00");
    // A ticked step and, below, a completion give the row a history that the edit could destroy by
    // mistake.
    auto created = save(app, with(base_input(), {{"checklist", {{{"text", "Carte grise"}, {"done", true}}}}}));
    ASSERT_TRUE(created);
    ASSERT_TRUE(call(app, "complete_deadline", {{"id", 1}}));
    // A later time separates what the edit stamps from what it must leave alone.
    app.clock.set(at("2026-03-11T10:00:00"));

    std::vector<std::string> trace;
    app.db().set_trace(&trace);
    // This input has neither a checklist nor a status, like an edit of the plain fields.
    auto edited = save(app, with(base_input(), {{"id", 1}, {"title", "CT"}, {"dueDate", "2026-05-02"}}));
    app.db().set_trace(nullptr);
    ASSERT_TRUE(edited) << edited.error();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0], "SAVEPOINT remdex_work");
    // The protection lies in what the statement leaves out: status, completion time, creation time
    // and uid are not in the SET list. The checklist is missing as well, because this input has
    // none. The id is `?12`, in the middle of the numbering, so the binds must follow the numbers
    // and not the order in the text.
    EXPECT_EQ(trace[1],
              "UPDATE deadlines SET kind=?1, title=?2, category=?3, due_date=?4, start_date=?5, recurrence_months=?6, "
              "reminders=?7, hint=?8, notes=?9, amount=?10, updated_at=?11, due_time=?13, end_date=?14, theme=?15, "
              "repeat_weeks=?16, renew_from=?17 WHERE id=?12");
    EXPECT_EQ((*edited)["title"], "CT");
    EXPECT_EQ((*edited)["dueDate"], "2026-05-02");
    EXPECT_EQ((*edited)["status"], "done");  // not touched by an edit
    EXPECT_EQ((*edited)["completedAt"], "2026-03-10T09:00:00");
    EXPECT_EQ((*edited)["createdAt"], "2026-03-10T09:00:00");
    EXPECT_EQ((*edited)["updatedAt"], "2026-03-11T10:00:00");
    // The uid identifies the deadline beyond its title and dates, so it has to survive any edit of
    // them.
    EXPECT_EQ((*edited)["uid"], (*created)["uid"]);
    // Without `checklist` the stored one stays; an empty list clears it.
    EXPECT_EQ((*edited)["checklist"].size(), 1u);
    auto cleared = save(app, with(base_input(), {{"id", 1}, {"checklist", json::array()}}));
    ASSERT_TRUE(cleared);
    EXPECT_EQ((*cleared)["checklist"], json::array());
}

TEST(SaveDeadline, EditingAMissingIdWritesNothing) {
    TestApp app;
    ASSERT_TRUE(save(app, base_input()));
    auto before = column_text(app, "SELECT updated_at FROM deadlines WHERE id = ?1", 1);
    // The first round has no photo, since the null is removed by the merge. The second has one
    // that would be refused for itself. Both must answer that the deadline is missing, so the row
    // is checked before the photo.
    for (const json& photo : {json(nullptr), json("sans virgule")}) {
        auto result = save(app, with(base_input(), {{"id", 7}, {"photo", photo}, {"checklist", json::array()}}));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Échéance introuvable");
    }
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM deadlines"), 1);
    // The existing row must not be touched by an edit meant for another id.
    EXPECT_EQ(column_text(app, "SELECT updated_at FROM deadlines WHERE id = ?1", 1), before);
}

TEST(SaveDeadline, PhotoIsStoredReplacedAndABadOneKeepsTheRow) {
    TestApp app;
    // A photo arrives as a data URL: the media type stands before `;base64,` and the encoded bytes
    // follow the comma.
    auto created = save(app, with(base_input(), {{"photo", "data:image/png;base64,QUJD"}}));
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ((*created)["hasPhoto"], true);
    EXPECT_EQ(column_text(app, "SELECT photo_mime FROM deadlines WHERE id = ?1", 1), "image/png");

    // Removal and a new photo in one save: the new one wins.
    auto replaced = save(app, with(base_input(), {{"id", 1}, {"removePhoto", true}, {"photo", "data:;base64,REVG"}}));
    ASSERT_TRUE(replaced);
    // The stored value is the decoded content, not the base64 text that was sent.
    EXPECT_EQ(column_text(app, "SELECT photo FROM deadlines WHERE id = ?1", 1), "DEF");
    // This data URL names no media type, which is stored as an empty text and not as NULL.
    EXPECT_EQ(column_text(app, "SELECT photo_mime FROM deadlines WHERE id = ?1", 1), "");

    // An empty photo text counts as no new photo, so here the removal takes effect.
    auto removed = save(app, with(base_input(), {{"id", 1}, {"removePhoto", true}, {"photo", ""}}));
    ASSERT_TRUE(removed);
    EXPECT_EQ((*removed)["hasPhoto"], false);

    // A bad photo after a good row: the edit is kept, the answer is the photo's message.
    struct Case {
        std::string photo;
        std::string message;
    };
    // The long case sits right at the limit: 11,184,812 base64 characters are 2,796,203 groups of
    // four, each giving three bytes, so 8,388,609 bytes. That is one more than 8 MiB.
    for (const Case& c : {Case{"sans virgule", "Image invalide"}, Case{"data:image/png;base64,@@@@", "Image invalide"},
                          Case{"data:image/png;base64," + std::string(11'184'812, 'A'),
                               "Image trop lourde (8 Mo maximum)"}}) {
        // The call fails, yet the new title must be stored: the fields of the row and the photo
        // have separate outcomes.
        auto bad = save(app, with(base_input(), {{"id", 1}, {"title", "Gardé"}, {"photo", c.photo}}));
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error(), c.message);
    }
    EXPECT_EQ(column_text(app, "SELECT title FROM deadlines WHERE id = ?1", 1), "Gardé");
    // The photo was removed above, and none of the bad ones may have put anything in its place.
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM deadlines WHERE photo IS NULL"), 1);

    // A new deadline with a bad photo is created all the same.
    auto fresh = save(app, with(base_input(), {{"photo", "QUJD"}}));
    // The text has no comma, so it is not a data URL. The answer is an error although the second
    // row now exists, so a caller that simply repeats the save would create another.
    ASSERT_FALSE(fresh);
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM deadlines"), 2);
}

TEST(SaveDeadline, MalformedInputIsADecodingErrorBeforeAnyCheck) {
    struct Case {
        const char* what;
        json patch;
        const char* member;
    };
    // These inputs have the wrong shape, in contrast to the refusals above, where a well-formed
    // value breaks a rule. Null removes a member, so the first two cases test absence. The large
    // reminder is 2^64 - 1, which does not fit a signed 64-bit integer and must not wrap round to
    // -1. An unknown `renewFrom` is refused here, although the same value in a stored row is
    // tolerated.
    const std::vector<Case> cases = {
        {"missing title", {{"title", nullptr}}, "title"},
        {"missing reminders", {{"reminders", nullptr}}, "reminders"},
        {"fractional id", {{"id", 1.5}}, "id"},
        {"fractional reminder", {{"reminders", {7, 1.5}}}, "reminders"},
        {"reminder out of 64 bits", {{"reminders", {18446744073709551615ull}}}, "reminders"},
        {"numeric title", {{"title", 3}}, "title"},
        {"text amount", {{"amount", "12"}}, "amount"},
        {"text removePhoto", {{"removePhoto", "oui"}}, "removePhoto"},
        {"fractional weeks", {{"repeatWeeks", 2.5}}, "repeatWeeks"},
        {"step without text", {{"checklist", {{{"done", true}}}}}, "checklist"},
        {"unknown renewal rule", {{"renewFrom", "soon"}}, "renewFrom"},
        {"renewal rule not a text", {{"renewFrom", true}}, "renewFrom"},
    };
    TestApp app;
    for (const auto& c : cases) {
        auto result = save(app, with(base_input(), c.patch));
        ASSERT_FALSE(result) << c.what;
        // The message has to name the command, the argument and the member at fault, so that a
        // mistake in the interface can be found from the text alone.
        EXPECT_NE(result.error().find("`input`"), std::string::npos) << c.what << ": " << result.error();
        EXPECT_NE(result.error().find("save_deadline"), std::string::npos) << c.what;
        EXPECT_NE(result.error().find(c.member), std::string::npos) << c.what << ": " << result.error();
    }
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM deadlines"), 0);
}

// ---- month arithmetic ----

TEST(Dates, AddMonthsClampsTheDay) {
    struct Case {
        const char* from;
        std::int64_t months;
        const char* to;
    };
    // The day is lowered to the last day of the target month when that month is shorter.
    // 2025-01-31 plus 13 months lands in February 2026 and gives the 28th. 2024-02-29 plus 48
    // months finds another leap year and keeps the 29th.
    for (const Case& c : {Case{"2025-01-31", 1, "2025-02-28"}, Case{"2024-01-31", 1, "2024-02-29"},
                          Case{"2025-03-31", 3, "2025-06-30"}, Case{"2025-11-15", 3, "2026-02-15"},
                          Case{"2024-02-29", 12, "2025-02-28"}, Case{"2024-02-29", 48, "2028-02-29"},
                          Case{"2025-12-31", 1, "2026-01-31"}, Case{"2025-01-31", 13, "2026-02-28"}}) {
        auto date = read_date(c.from);
        ASSERT_TRUE(date) << c.from;
        auto moved = add_months(*date, c.months);
        ASSERT_TRUE(moved) << c.from;
        EXPECT_EQ(write_date(*moved), c.to) << c.from << " + " << c.months;
    }
    // Repeated short months: each step from the previous result keeps the lowered day.
    auto step = add_months(*read_date("2025-01-31"), 1);
    step = add_months(*step, 1);
    // January 31 becomes February 28, then March 28. Adding two months at once would have given
    // March 31, so the way a caller steps changes the result.
    EXPECT_EQ(write_date(*step), "2025-03-28");
    // Past the year 9999 there is no date to write.
    EXPECT_FALSE(add_months(*read_date("9999-12-01"), 1));
    // A huge number of months must give no value instead of overflowing in the month arithmetic.
    EXPECT_FALSE(add_months(*read_date("2025-01-01"), INT64_MAX));
}

TEST(Dates, ReadingDatesAndTimes) {
    // Month and day may have a single digit, but the year needs four. February 29 is accepted in a
    // leap year such as 2024.
    for (const char* good : {"2024-02-29", "2025-3-5", "0001-01-01"}) EXPECT_TRUE(read_date(good)) << good;
    // The whole text has to match: a trailing letter, a third digit in the month or a fifth in the
    // year is refused, not skipped.
    for (const char* bad : {"2025-02-29", "2025-13-01", "2025-00-10", "25-01-01", "2025-01-01x", "", "2025-001-01",
                            "2025/01/01", "20250-01-01"})
        EXPECT_FALSE(read_date(bad)) << bad;
    // Writing pads to two digits, so a date read in the short form is stored like the others and
    // still sorts correctly as text.
    EXPECT_EQ(write_date(*read_date("2025-3-5")), "2025-03-05");
    // Hours and minutes may each have one digit; the hour ends at 23 and the minute at 59.
    for (const char* good : {"0:00", "23:59", "09:05", "9:5"}) EXPECT_TRUE(read_time(good)) << good;
    for (const char* bad : {"24:00", "12:60", "12", "12:", ":30", "12:30:00", "123:00", "1 2:00"})
        EXPECT_FALSE(read_time(bad)) << bad;
}

// ---- completion and reactivation ----

TEST(CompleteDeadline, MonthlyRecurrenceMovesPastToday) {
    struct Case {
        const char* due;
        int months;
        const char* today;
        const char* next;
    };
    // The date moves at least one period, then on until it lies after today. From 2025-01-15, done
    // on March 20, it passes February 15 and March 15 and stops at April 15. Done early, on
    // January 10, it still moves to February 15. A date that falls on today is not enough:
    // February 20 done on March 20 goes to April 20. January 31 passes through February 28 and so
    // becomes March 28.
    for (const Case& c : {Case{"2025-01-15", 1, "2025-03-20", "2025-04-15"}, Case{"2025-01-15", 1, "2025-01-10", "2025-02-15"},
                          Case{"2024-02-29", 12, "2024-03-01", "2025-02-28"}, Case{"2025-01-31", 1, "2025-03-05", "2025-03-28"},
                          Case{"2025-02-20", 1, "2025-03-20", "2025-04-20"}}) {
        TestApp app(std::string(c.today) + "T18:30:00");
        // The row has no renewal rule, so these cases also show that a missing rule counts from
        // the due date.
        auto id = seed(app, c.due, std::nullopt, std::nullopt, c.months);
        auto done = call(app, "complete_deadline", {{"id", id}});
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ((*done)["dueDate"], c.next) << c.due << " on " << c.today;
        // A renewing deadline does not become done: the same row stays active under its next date,
        // without a completion time.
        EXPECT_EQ((*done)["status"], "active");
        EXPECT_EQ((*done)["completedAt"], nullptr);
        EXPECT_EQ((*done)["updatedAt"], std::string(c.today) + "T18:30:00");
        // The steps stay for the next occurrence with their ticks cleared. The step with an empty
        // text is kept, not filtered out.
        EXPECT_EQ((*done)["checklist"].dump(), R"([{"text":"Sac","done":false},{"text":"","done":false}])");
        EXPECT_EQ(count(app, "SELECT COUNT(*) FROM history"), 1);
        // History has to receive the date that was completed, so it must be recorded before the
        // row moves on.
        EXPECT_EQ(column_text(app, "SELECT due_date FROM history WHERE deadline_id = ?1", id), c.due);
    }
}

// The shared table of completion days: for both rules, the date a renewing deadline moves to.
TEST(CompleteDeadline, RenewalStepsForBothRules) {
    // The environment variable gives the folder of the fixtures. Without it the path is relative,
    // so the test has to be started from the folder that contains `tests`.
    const char* root = std::getenv("REMDEX_FIXTURES");
    std::ifstream file(std::filesystem::path(root ? root : "tests/fixtures") / "renewal_steps.json");
    ASSERT_TRUE(file) << "renewal_steps.json";
    auto rows = json::parse(file);
    // With an empty table the loop below would run zero times and the test would pass without
    // checking anything.
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        const std::string due = row["due"], done_on = row["doneOn"], rule = row["renewFrom"], next = row["next"];
        // Adds the values of the row to the message of any failure in this round, since the
        // assertions below do not name it.
        SCOPED_TRACE(due + " every " + row["months"].dump() + " months, done " + done_on + ", from " + rule);
        // A new database for each row, with the clock on the day of completion. The late hour must
        // not influence the date.
        TestApp app(done_on + "T18:30:00");
        auto saved = save(app, with(base_input(), {{"dueDate", due},
                                                   {"recurrenceMonths", row["months"]},
                                                   {"renewFrom", rule},
                                                   {"checklist", {{{"text", "Attestation"}, {"done", true}}}}}));
        ASSERT_TRUE(saved) << saved.error();
        auto id = (*saved)["id"].get<std::int64_t>();
        // Reminders already sent for what becomes the next date belong to the old occurrence.
        ASSERT_TRUE(app.db().execute_batch("INSERT INTO notified VALUES (" + std::to_string(id) + ", '" + next +
                                           "', 7, 'x')"));
        auto completed = call(app, "complete_deadline", {{"id", id}});
        ASSERT_TRUE(completed) << completed.error();
        EXPECT_EQ((*completed)["dueDate"], next);
        EXPECT_EQ((*completed)["renewFrom"], rule);
        EXPECT_EQ((*completed)["status"], "active");
        EXPECT_EQ((*completed)["checklist"][0]["done"], false);
        EXPECT_EQ(column_text(app, "SELECT due_date FROM history WHERE deadline_id = ?1", id), due);
        // The planted row carries the next date. If it stayed, the reminder for the new occurrence
        // would count as already sent. The marker `x` tells it apart from entries written in any
        // other way.
        EXPECT_EQ(count(app, "SELECT COUNT(*) FROM notified WHERE sent_at = 'x'"), 0);
    }
}

TEST(CompleteDeadline, TheRenewalRuleIsKeptByEditsAndReadAsDueFromOlderRows) {
    TestApp app("2026-03-10T09:00:00");
    auto saved = save(app, with(base_input(), {{"recurrenceMonths", 12}, {"renewFrom", "done"}}));
    ASSERT_TRUE(saved);
    // The rule is stored as the same word that the interface sends.
    EXPECT_EQ(column_text(app, "SELECT renew_from FROM deadlines WHERE id = ?1", 1), "done");
    auto edited = save(app, with(base_input(), {{"id", 1}, {"recurrenceMonths", 12}, {"renewFrom", "due"}}));
    ASSERT_TRUE(edited);
    EXPECT_EQ((*edited)["renewFrom"], "due");
    // Rows from before the rule existed, or with a value we do not know, renew from the due date.
    auto older = seed(app, "2026-03-01", std::nullopt, std::nullopt, 1);
    // Writes an unknown word straight into the table, since saving would refuse it.
    ASSERT_TRUE(app.db().execute_batch("UPDATE deadlines SET renew_from = 'later' WHERE id = 1"));
    auto snapshot = call(app, "get_snapshot", json::object());
    ASSERT_TRUE(snapshot);
    // Covers both forms at once: row 1 holds the unknown word and the seeded row holds no rule.
    for (const auto& d : (*snapshot)["deadlines"]) EXPECT_EQ(d["renewFrom"], "due") << d["id"];
    auto completed = call(app, "complete_deadline", {{"id", older}});
    ASSERT_TRUE(completed);
    // One month after 2026-03-01 is April 1, already later than today, March 10, so a single step
    // is enough.
    EXPECT_EQ((*completed)["dueDate"], "2026-04-01");
}

TEST(CompleteDeadline, WithoutMonthlyRecurrenceItIsDoneAndCanComeBack) {
    TestApp app("2026-03-10T09:00:00");
    auto plain = seed(app, "2026-03-01", std::nullopt, std::nullopt);
    // Weekly repetition without a monthly one: completing treats this as a deadline that does not
    // renew.
    auto weekly = seed(app, "2026-03-12", std::nullopt, 1);

    auto done = call(app, "complete_deadline", {{"id", plain}});
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["status"], "done");
    EXPECT_EQ((*done)["completedAt"], "2026-03-10T09:00:00");
    EXPECT_EQ((*done)["updatedAt"], "2026-03-10T09:00:00");
    EXPECT_EQ((*done)["dueDate"], "2026-03-01");

    app.clock.set(at("2026-03-11T09:00:00"));
    // Completing a deadline that is already done succeeds, replaces the completion time and
    // records the completion again.
    auto again = call(app, "complete_deadline", {{"id", plain}});
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["completedAt"], "2026-03-11T09:00:00");
    auto back = call(app, "reactivate_deadline", {{"id", plain}});
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["status"], "active");
    EXPECT_EQ((*back)["completedAt"], nullptr);
    // One entry for each of the two completions; reactivating the deadline does not take any of
    // them back.
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM history"), 2);

    // A weekly series is done once completed, and done rows never roll.
    ASSERT_TRUE(call(app, "complete_deadline", {{"id", weekly}}));
    // Several weekly periods have gone by, so an active series would be moved by the snapshot that
    // follows.
    app.clock.set(at("2026-04-30T09:00:00"));
    ASSERT_TRUE(call(app, "get_snapshot", json::object()));
    // The date and the status are joined without a separator, which is why the expected text reads
    // as one word.
    EXPECT_EQ(column_text(app, "SELECT due_date || status FROM deadlines WHERE id = ?1", weekly), "2026-03-12done");
}

TEST(CompleteDeadline, MissingDeadlines) {
    TestApp app;
    // Both commands must report an unknown id as an error, unlike deletion, which accepts it.
    for (const char* name : {"complete_deadline", "reactivate_deadline"}) {
        auto result = call(app, name, {{"id", 42}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Échéance introuvable");
    }
    auto steps = call(app, "set_checklist", {{"id", 42}, {"steps", json::array()}});
    ASSERT_FALSE(steps);
    EXPECT_EQ(steps.error(), "Échéance introuvable");
    // Completion must not leave a history entry for a deadline that does not exist.
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM history"), 0);
}

TEST(CompleteDeadline, UnreadableDueDateKeepsTheHistoryRow) {
    TestApp app;
    // The text is not a date, which saving would refuse, so the row is seeded directly. The
    // monthly recurrence forces the completion to read it.
    auto id = seed(app, "bientôt", std::nullopt, std::nullopt, 1);
    auto result = call(app, "complete_deadline", {{"id", id}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Date invalide : bientôt");
    // The history entry is written before the date is read, and the later failure does not undo
    // it.
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM history"), 1);
}

TEST(CompleteDeadline, AnUnusableLockAnswersItsMessage) {
    TestApp app;
    // The guard is a temporary that is released at the end of this statement. The command can
    // therefore take the lock itself and find it poisoned, instead of waiting for this test.
    app.state->lock_db()->poison();
    auto result = call(app, "complete_deadline", {{"id", 1}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Base de données indisponible");
}

// ---- weekly roll-forward, as the snapshot runs it ----

TEST(RollWeeklyForward, MovesFinishedOccurrencesByWholePeriods) {
    struct Case {
        const char* what;
        int weeks;
        const char* due;
        std::optional<std::string> end;
        const char* today;
        const char* new_due;
        std::optional<std::string> new_end;
        bool moved;
    };
    // An occurrence is over once its end date, or its due date if it has none, lies before today.
    // It then moves by whole periods until it is no longer over. From March 3 to March 20 is 17
    // days, so three weeks are needed and give March 24. One period late lands on today and stops
    // there. 52 weeks are 364 days, so 2024-01-01 passes 2024-12-30 and reaches 2025-12-29. The
    // end date moves by the same amount.
    const std::vector<Case> cases = {
        {"one day late, two weeks", 2, "2025-03-03", "2025-03-05", "2025-03-06", "2025-03-17", "2025-03-19", true},
        {"17 days late, one week", 1, "2025-03-03", std::nullopt, "2025-03-20", "2025-03-24", std::nullopt, true},
        {"exactly one period late", 1, "2025-03-03", std::nullopt, "2025-03-10", "2025-03-10", std::nullopt, true},
        {"due today", 1, "2025-03-06", std::nullopt, "2025-03-06", "2025-03-06", std::nullopt, false},
        {"running today", 1, "2025-03-04", "2025-03-06", "2025-03-06", "2025-03-04", "2025-03-06", false},
        {"to come", 3, "2025-04-01", std::nullopt, "2025-03-06", "2025-04-01", std::nullopt, false},
        {"across a year", 52, "2024-01-01", "2024-01-02", "2025-06-01", "2025-12-29", "2025-12-30", true},
    };
    for (const auto& c : cases) {
        TestApp app(std::string(c.today) + "T08:00:00");
        auto id = seed(app, c.due, c.end, c.weeks);
        // Nothing else triggers the move: asking for the snapshot rolls the series first, so the
        // answer already holds the new dates.
        auto snapshot = call(app, "get_snapshot", json::object());
        ASSERT_TRUE(snapshot) << c.what;
        const auto& d = (*snapshot)["deadlines"][0];
        EXPECT_EQ(d["dueDate"], c.new_due) << c.what;
        EXPECT_EQ(d["endDate"], c.new_end ? json(*c.new_end) : json(nullptr)) << c.what;
        // Rolling is not an edit by the user, so the row keeps its old modification time even when
        // its dates have moved.
        EXPECT_EQ(d["updatedAt"], "2025-01-01T08:00:00") << c.what;
        // The seeded steps are ticked. They are cleared for a new occurrence but must stay ticked
        // while the current one is still running or to come.
        EXPECT_EQ(d["checklist"][0]["done"], !c.moved) << c.what;
        EXPECT_EQ(id, d["id"]);
    }
}

TEST(RollWeeklyForward, LeavesOtherRowsAlone) {
    TestApp app("2025-03-20T08:00:00");
    auto monthly = seed(app, "2025-01-01", std::nullopt, std::nullopt, 1);
    // The due date is readable but the end date is not, so the end of the occurrence is unknown
    // and the row stays as it is.
    auto unreadable = seed(app, "2025-01-01", "plus tard", 1);
    auto plain = seed(app, "2025-01-01", std::nullopt, std::nullopt);
    // A weekly series like the ones above, except for its status: just active rows roll.
    auto done = seed(app, "2025-01-01", std::nullopt, 1, std::nullopt, "done");
    ASSERT_TRUE(call(app, "get_snapshot", json::object()));
    // All four dates lie 78 days in the past, so a row wrongly included would have moved.
    for (auto id : {monthly, unreadable, plain, done})
        EXPECT_EQ(column_text(app, "SELECT due_date FROM deadlines WHERE id = ?1", id), "2025-01-01") << id;
}

// ---- deletion and checklists ----

TEST(DeleteDeadline, LeavesATombstoneAndKeepsTheHistory) {
    TestApp app("2026-03-10T09:00:00");
    // The two seeded rows get the ids 1 and 2 in a new database. The inserts below rely on these
    // numbers.
    auto id = seed(app, "2026-03-01", std::nullopt, std::nullopt);
    auto other = seed(app, "2026-03-01", std::nullopt, std::nullopt);
    // Read before the deletion, since the row that holds the uid will be gone afterwards.
    auto uid = column_text(app, "SELECT uid FROM deadlines WHERE id = ?1", id);
    ASSERT_TRUE(app.db().execute_batch(
        "INSERT INTO attachments (deadline_id, name, mime, data, size, created_at) VALUES"
        " (1, 'a', 'x', x'00', 1, 't'), (1, 'b', 'x', x'00', 1, 't'), (2, 'c', 'x', x'00', 1, 't');"
        "INSERT INTO notified VALUES (1, '2026-03-01', 7, 't'), (2, '2026-03-01', 7, 't');"));
    // Creates the history entry that has to outlive the deadline.
    ASSERT_TRUE(call(app, "complete_deadline", {{"id", id}}));

    auto deleted = call(app, "delete_deadline", {{"id", id}});
    ASSERT_TRUE(deleted);
    // A deletion has nothing to return, so the answer is a JSON null and not an empty object.
    EXPECT_EQ(*deleted, nullptr);
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM deadlines"), 1);
    // Attachments and sent reminders go with their deadline. The checks on id 2 show that the
    // deletion is limited to the one asked for.
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM attachments WHERE deadline_id = 1"), 0);
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM attachments WHERE deadline_id = 2"), 1);
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM notified WHERE deadline_id = 1"), 0);
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM notified WHERE deadline_id = 2"), 1);
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM history WHERE deadline_id = 1"), 1);
    auto q = app.db().prepare("SELECT uid, deleted_at FROM tombstones");
    ASSERT_TRUE(q->step().value_or(false));
    // The tombstone holds the uid instead of the local id, together with the time of the deletion.
    EXPECT_EQ(q->column_text(0), uid);
    EXPECT_EQ(q->column_text(1), "2026-03-10T09:00:00");
    // The fallback is true here, so an error while stepping fails the test instead of passing for
    // the end of the rows.
    EXPECT_FALSE(q->step().value_or(true));

    // A missing id succeeds and changes nothing.
    ASSERT_TRUE(call(app, "delete_deadline", {{"id", id}}));
    // The second deletion finds no row, so it has no uid to record and adds no tombstone.
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM tombstones"), 1);
    EXPECT_EQ(other, 2);
}

TEST(DeleteDeadline, AnEarlierTombstoneForTheSameUidIsRenewed) {
    TestApp app("2026-03-10T09:00:00");
    auto id = seed(app, "2026-03-01", std::nullopt, std::nullopt);
    auto uid = column_text(app, "SELECT uid FROM deadlines WHERE id = ?1", id);
    // Plants an old tombstone for a deadline that still exists, so the deletion meets an entry
    // with the same uid.
    auto q = app.db().prepare("INSERT INTO tombstones (uid, deleted_at) VALUES (?1, '2020-01-01T00:00:00')");
    q->bind(1, uid);
    ASSERT_TRUE(q->run());
    ASSERT_TRUE(call(app, "delete_deadline", {{"id", id}}));
    // The entry must carry the time of the new deletion. Keeping the date of 2020, or failing on
    // the existing uid, would both give a count of 0.
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM tombstones WHERE deleted_at = '2026-03-10T09:00:00'"), 1);
}

TEST(SetChecklist, StoresTheStepsAsGivenAndTouchesTheRow) {
    TestApp app("2026-03-10T09:00:00");
    auto id = seed(app, "2026-03-01", std::nullopt, std::nullopt);
    // The steps cover a ticked one, a blank text without `done`, and a null `done`. The patch
    // helper is not involved, so the null really reaches the command.
    auto set = call(app, "set_checklist",
                    {{"id", id}, {"steps", {{{"text", "Photos"}, {"done", true}}, {{"text", " "}}, {{"text", "x"}, {"done", nullptr}}}}});
    ASSERT_TRUE(set) << set.error();
    // The seeded row was last modified in 2025, so this time comes from the command: unlike a
    // weekly roll, changing the steps counts as a modification.
    EXPECT_EQ((*set)["updatedAt"], "2026-03-10T09:00:00");
    // The blank text is kept as given, and both the missing and the null `done` are written out as
    // false, so the stored form is complete.
    EXPECT_EQ(column_text(app, "SELECT checklist FROM deadlines WHERE id = ?1", id),
              R"([{"text":"Photos","done":true},{"text":" ","done":false},{"text":"x","done":false}])");
    auto cleared = call(app, "set_checklist", {{"id", id}, {"steps", json::array()}});
    ASSERT_TRUE(cleared);
    // Clearing stores an empty JSON list instead of NULL, the same form a new deadline gets.
    EXPECT_EQ(column_text(app, "SELECT checklist FROM deadlines WHERE id = ?1", id), "[]");
}
