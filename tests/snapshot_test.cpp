// The snapshot the interface loads, and set_setting.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/db/records.h"
#include "core/db/settings.h"
#include "core/db/snapshot_commands.h"
#include "core/db/snapshot_json.h"
#include "core/lib/commands.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::TestApp;

namespace {

// Adds one row through raw SQL, with kind, category and both timestamps fixed so that exact output
// can be compared. The stored uid is the title followed by `uid`, so "Assurance" with the default
// "u" gives "Assuranceu", and rows with different titles get different uids. A null `uid` stores
// SQL NULL. The function returns void because ASSERT_TRUE needs that, and a failed assert leaves
// only this helper, not the calling test.
void insert_deadline(Database& db, const std::string& title, const std::string& due, const std::string& status,
                     const char* uid = "u") {
    auto q = db.prepare(
        "INSERT INTO deadlines (kind, title, category, due_date, status, created_at, updated_at, uid)"
        " VALUES ('autre', ?1, 'divers', ?2, ?3, '2026-01-01T08:00:00', '2026-01-01T08:00:00', ?4)");
    q->bind(1, title).bind(2, due).bind(3, status);
    if (uid) q->bind(4, title + uid); else q->bind(4, std::nullopt);
    ASSERT_TRUE(q->run());
}

// Goes through the command lookup and run_command, so the tests see the tree a caller of
// get_snapshot receives. The check is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
ordered_json snapshot_json(TestApp& app) {
    auto command = find_command("get_snapshot");
    auto result = run_command(*app.state, *command, nlohmann::json::object());
    EXPECT_TRUE(result) << result.error();
    return *result;
}

}  // namespace

TEST(Snapshot, MemberOrderOfSnapshotAndDeadline) {
    TestApp app("2026-03-10T09:00:00");
    insert_deadline(app.db(), "Assurance", "2026-04-01", "active");
    auto snapshot = snapshot_json(app);
    std::vector<std::string> keys;
    // ordered_json iterates in insertion order, so comparing the key list checks the order of the
    // members as well as their presence.
    for (auto& [k, v] : snapshot.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"deadlines", "history", "settings", "today", "platform"}));
    EXPECT_EQ(snapshot["today"], "2026-03-10");
    EXPECT_EQ(snapshot["platform"], "linux");
    // Comparing the dumped text pins member order, names and number formats at once. Columns the
    // insert left out still appear, as null, as an empty checklist or as the default reminders, so
    // adding, dropping or moving a member breaks this test.
    EXPECT_EQ(snapshot["deadlines"][0].dump(),
              R"({"id":1,"kind":"autre","title":"Assurance","category":"divers","dueDate":"2026-04-01",)"
              R"("dueTime":null,"startDate":null,"recurrenceMonths":null,"reminders":[30,7,1,0],"hint":null,)"
              R"("notes":null,"amount":null,"hasPhoto":false,"uid":"Assuranceu","checklist":[],"attachments":0,)"
              R"("status":"active","completedAt":null,"createdAt":"2026-01-01T08:00:00",)"
              R"("updatedAt":"2026-01-01T08:00:00","endDate":null,"theme":null,"repeatWeeks":null,"renewFrom":"due"})");
}

// The finished row has the earliest date and still comes last, so status ranks before due date.
// The rows go in as the exact reverse of the expected order, so insertion order cannot pass by
// accident.
TEST(Snapshot, ActiveFirstThenDueDateAscending) {
    TestApp app;
    insert_deadline(app.db(), "Fait tôt", "2025-01-01", "done");
    insert_deadline(app.db(), "Tard", "2026-09-01", "active");
    insert_deadline(app.db(), "Tôt", "2026-04-01", "active");
    auto snapshot = snapshot_json(app);
    std::vector<std::string> titles;
    for (auto& d : snapshot["deadlines"]) titles.push_back(d["title"]);
    EXPECT_EQ(titles, (std::vector<std::string>{"Tôt", "Tard", "Fait tôt"}));
}

TEST(Snapshot, RowReadingRulesAndCounts) {
    TestApp app;
    Database& db = app.db();
    insert_deadline(db, "Sans uid", "2026-04-01", "active", nullptr);
    // The UPDATE has no WHERE because the table holds a single row, and the attachments refer to
    // it as id 1. Each value tests one reading rule: unparsable reminders fall back to [30,7,1,0],
    // an integer amount is read as a floating number, and a checklist item without "done" counts
    // as not done.
    ASSERT_TRUE(db.execute_batch(
        "UPDATE deadlines SET reminders = 'garbage', amount = 42, checklist = '[{\"text\":\"Appeler\"}]';"
        "INSERT INTO attachments (deadline_id, name, mime, data, size, created_at) VALUES"
        " (1, 'a.pdf', 'application/pdf', x'00', 1, '2026-01-01T08:00:00'),"
        " (1, 'b.pdf', 'application/pdf', x'00', 1, '2026-01-01T08:00:00'),"
        " (1, 'c.pdf', 'application/pdf', x'00', 1, '2026-01-01T08:00:00');"));
    auto d = snapshot_json(app)["deadlines"][0];
    EXPECT_EQ(d["uid"], "");
    EXPECT_EQ(d["reminders"].dump(), "[30,7,1,0]");
    // Compared as text because the JSON numbers 42 and 42.0 are equal by value, and only the dump
    // shows which type was written.
    EXPECT_EQ(d["amount"].dump(), "42.0");
    EXPECT_EQ(d["checklist"].dump(), R"([{"text":"Appeler","done":false}])");
    EXPECT_EQ(d["attachments"], 3);
    // Attachments are counted separately and do not set hasPhoto.
    EXPECT_EQ(d["hasPhoto"], false);
}

TEST(Snapshot, HistoryKeepsTheLatest200NewestFirst) {
    TestApp app;
    Database& db = app.db();
    auto insert = db.prepare(
        "INSERT INTO history (deadline_id, kind, title, category, due_date, done_at) VALUES (?1, 'k', ?2, 'c', "
        "'2026-01-01', ?3)");
    // With 250 rows and a limit of 200, the 50 oldest, t0 to t49, must drop out, which leaves t249
    // down to t50.
    for (int i = 0; i < 250; ++i) {
        char stamp[32];
        // One minute per row, carried into hours, keeps every stamp valid and increasing: i = 248
        // gives 04:08:00. Order by time and order by id therefore agree.
        std::snprintf(stamp, sizeof stamp, "2026-01-01T%02d:%02d:00", i / 60, i % 60);
        // The prepared statement is reused, and SQLite wants it reset after a run before new
        // values are bound.
        insert->reset();
        insert->bind(1, std::int64_t{i % 3 == 0 ? 0 : i}).bind(2, "t" + std::to_string(i)).bind(3, stamp);
        // Every third row replaces the 0 just bound with NULL, to cover entries without a
        // deadline. 249 is divisible by 3, so the newest entry has a null deadlineId, while 248
        // keeps its number.
        if (i % 3 == 0) insert->bind(1, std::nullopt);
        ASSERT_TRUE(insert->run());
    }
    auto history = snapshot_json(app)["history"];
    ASSERT_EQ(history.size(), 200u);
    EXPECT_EQ(history[0]["title"], "t249");
    EXPECT_EQ(history[199]["title"], "t50");
    // Ids start at 1 and i at 0, so t248 has id 249.
    EXPECT_EQ(history[1].dump(), R"({"id":249,"deadlineId":248,"kind":"k","title":"t248","category":"c",)"
                                 R"("dueDate":"2026-01-01","doneAt":"2026-01-01T04:08:00"})");
    EXPECT_TRUE(history[0]["deadlineId"].is_null());
}

TEST(SetSetting, StoresAnyKeyAndTheSnapshotShowsIt) {
    TestApp app;
    auto set = find_command("set_setting");
    // The first element spells out std::pair so that the list's type can be deduced; the bare
    // braces after it are converted to that type.
    for (auto [key, value] : {std::pair{"lang", "nl"}, {"whatever_key", "x"}, {"user_name", "Léa"}}) {
        auto result = run_command(*app.state, *set, {{"key", key}, {"value", value}});
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(result->is_null());
    }
    auto settings = snapshot_json(app)["settings"];
    EXPECT_EQ(settings["lang"], "nl");
    EXPECT_EQ(settings["whatever_key"], "x");
    EXPECT_EQ(settings["user_name"], "Léa");
}

namespace {

// Ill-formed UTF-8 comes out as the replacement character U+FFFD, where the default handler would
// throw.
const auto replace = nlohmann::json::error_handler_t::replace;

// Texts that exercise every escaping rule, and ill-formed UTF-8 the library replaces.
const std::vector<std::string> tricky_texts = {
    "",
    "Contrôle technique",
    "Échéance « été » — 42 €",
    "emoji \xF0\x9F\x98\x80 and CJK \xE6\x97\xA5",
    "quote \" backslash \\ slash /",
    std::string("controls \x01\x1f\x7f \b\f\n\r\t end") + std::string(1, '\0') + "nul",
    "line separator \xE2\x80\xA8 and BOM \xEF\xBB\xBF",
    "bad byte \xFF here",
    "truncated \xC3",
    "surrogate \xED\xA0\x80 encoded",
    "overlong \xC0\xAF and \xE0\x80\xAF",
    "above U+10FFFF \xF4\x90\x80\x80",
    "mixed \xC3\xA9\xFF\xC3\xA9",
};

// Builds 25 deadlines, from 13 texts plus 12 amounts, so each text and each amount is used at
// least once. The different moduli on i set and unset the optional members in many combinations.
// Because 13 is odd, a text that comes round again lands on the other parity: text 1 is a
// checklist item at i = 1 and a hint at i = 14.
Snapshot varied_snapshot() {
    Snapshot s;
    // The edge cases of number output: negative zero, exponents, the smallest and largest doubles,
    // and NaN and infinity, which JSON cannot express and the library writes as null.
    std::vector<std::optional<double>> amounts = {std::nullopt,
                                                  42.0,
                                                  420.5,
                                                  0.1,
                                                  -0.0,
                                                  1e20,
                                                  1e-7,
                                                  123456789.125,
                                                  std::numeric_limits<double>::denorm_min(),
                                                  std::numeric_limits<double>::max(),
                                                  std::nan(""),
                                                  -std::numeric_limits<double>::infinity()};
    for (std::size_t i = 0; i < tricky_texts.size() + amounts.size(); ++i) {
        const std::string& text = tricky_texts[i % tricky_texts.size()];
        Deadline d;
        d.id = i == 0 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(i);
        d.kind = "kind-" + std::to_string(i);
        d.title = text;
        d.category = i % 2 ? "maison" : text;
        d.due_date = "2026-04-01";
        if (i % 2) d.due_time = "08:30";
        if (i % 3) d.start_date = "2026-03-01";
        // Unset when i is a multiple of 4; otherwise multiples of 5 (5, 10 and 15) take the
        // smallest 64-bit value and the rest take 12.
        if (i % 4) d.recurrence_months = i % 5 ? 12 : std::numeric_limits<std::int64_t>::min();
        if (i % 3 != 2) d.reminders = {30, 7, 1, 0, -3};
        if (i % 2 == 0) d.hint = text;
        if (i % 3 == 0) d.notes = "Notes\n" + text;
        d.amount = amounts[i % amounts.size()];
        d.has_photo = i % 2 == 0;
        d.uid = i % 5 ? "0123abcd" : "";
        if (i % 2) d.checklist = {{text, true}, {"Appeler", false}, {"", false}};
        d.attachments = static_cast<std::int64_t>(i % 4);
        d.status = i % 3 ? "active" : "done";
        if (i % 3 == 0) d.completed_at = "2026-02-01T10:00:00";
        d.created_at = "2026-01-01T08:00:00";
        d.updated_at = "2026-01-02T08:00:00";
        if (i % 2) d.end_date = "2026-04-03";
        if (i % 4 == 1) d.theme = text;
        if (i % 4 == 2) d.repeat_weeks = 2;
        s.deadlines.push_back(std::move(d));
    }
    for (std::size_t i = 0; i < tricky_texts.size(); ++i) {
        HistoryEntry e{static_cast<std::int64_t>(i + 1), std::nullopt, "kind", tricky_texts[i], "cat", "2025-06-01",
                       "2025-06-01T10:00:00"};
        if (i % 2) e.deadline_id = static_cast<std::int64_t>(i);
        s.history.push_back(std::move(e));
    }
    // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
    // and the "a" would become part of it. The themes value is itself JSON text and must come out
    // as an escaped string, not as a nested object.
    s.settings = {{"lang", "nl"}, {"user_name", "L\xC3\xA9" "a \"\\"}, {"themes", R"({"a":[1,2]})"}, {"", ""}};
    // Puts the difficult texts in keys as well as values. The number in front keeps the keys
    // distinct, since an object in the tree holds one value per key.
    for (std::size_t i = 0; i < tricky_texts.size(); ++i)
        s.settings.emplace_back("key " + std::to_string(i) + " " + tricky_texts[i], tricky_texts[i]);
    s.today = "2026-03-10";
    s.platform = "linux";
    return s;
}

// Today's text: the tree, dumped as the shells dump it. dump() without replace throws on
// ill-formed UTF-8, so the UTF-8 output is compared with the replacing dump.
std::string tree_text(const Snapshot& s, JsonOutput output) {
    // An indent of -1 gives the compact single-line form.
    return to_json(s).dump(-1, ' ', output == JsonOutput::ascii, replace);
}

}  // namespace

TEST(SnapshotText, SameTextAsTheTreeForEveryMemberAndEscape) {
    Snapshot varied = varied_snapshot();
    Snapshot well_formed = varied;  // dump() itself, strict, on text it accepts
    // Filtering by title is enough, because a deadline's other varied members reuse the same text.
    // The six words mark the ill-formed entries of tricky_texts, and 14 of the 25 deadlines
    // remain.
    std::erase_if(well_formed.deadlines, [](const Deadline& d) { return d.title.find("bad") != std::string::npos ||
                                                                         d.title.find("truncated") != std::string::npos ||
                                                                         d.title.find("surrogate") != std::string::npos ||
                                                                         d.title.find("overlong") != std::string::npos ||
                                                                         d.title.find("above") != std::string::npos ||
                                                                         d.title.find("mixed") != std::string::npos; });
    well_formed.history.clear();
    // Keeps the four fixed settings, which are well formed, and drops the numbered ones that carry
    // the difficult texts.
    well_formed.settings.resize(4);
    for (const Snapshot& s : {varied, well_formed, Snapshot{}}) {
        for (JsonOutput output : {JsonOutput::utf8, JsonOutput::ascii})
            EXPECT_EQ(snapshot_json_text(s, output), tree_text(s, output))
                << s.deadlines.size() << " deadlines, ascii " << (output == JsonOutput::ascii);
    }
    EXPECT_EQ(snapshot_json_text(well_formed, JsonOutput::utf8), to_json(well_formed).dump());
    // Empty settings must be written as an object, {}, while the two empty lists are arrays.
    EXPECT_EQ(snapshot_json_text(Snapshot{}),
              R"({"deadlines":[],"history":[],"settings":{},"today":"","platform":""})");
}

TEST(SnapshotText, StringsEscapedAsTheLibraryDoes) {
    for (const auto& text : tricky_texts) {
        for (JsonOutput output : {JsonOutput::utf8, JsonOutput::ascii}) {
            // Starting from a non-empty string shows that the function appends and keeps what was
            // already there.
            std::string written = "x";
            append_json_string(written, text, output);
            EXPECT_EQ(written, "x" + ordered_json(text).dump(-1, ' ', output == JsonOutput::ascii, replace))
                << text << " ascii " << (output == JsonOutput::ascii);
        }
    }
}

// Compares the direct text route with the command's tree on rows read from the database, where the
// tests above start from a Snapshot built in memory.
TEST(SnapshotText, StoredRowsGiveTheCommandsText) {
    TestApp app("2026-03-10T09:00:00");
    Database& db = app.db();
    insert_deadline(db, "Contrôle « technique » \"n°1\"\n", "2026-04-01", "active");
    insert_deadline(db, "Fait 😀", "2025-01-01", "done", nullptr);
    ASSERT_TRUE(db.execute_batch(
        "UPDATE deadlines SET reminders = '[14, 2]', amount = 19.99, notes = 'tab\there', hint = 'é',"
        " checklist = '[{\"text\":\"Appeler \\u00e9\", \"done\": true, \"extra\": 1}, {\"text\":\"b\"}]',"
        " due_time = '08:00', theme = 'ocean', repeat_weeks = 2, end_date = '2026-04-02' WHERE id = 1;"
        "UPDATE deadlines SET reminders = 'garbage', completed_at = '2025-01-02T08:00:00' WHERE id = 2;"
        "INSERT INTO history (deadline_id, kind, title, category, due_date, done_at) VALUES"
        " (2, 'k', 'Fait 😀', 'c', '2025-01-01', '2025-01-02T08:00:00'),"
        " (NULL, 'k', 'Parti', 'c', '2024-01-01', '2024-01-02T08:00:00');"
        "INSERT INTO settings (key, value) VALUES ('user_name', 'Léa'), ('themes', '{\"x\":\"\\\\\"}');"));
    // The tree is read once and dumped for both output modes. Nothing is written between the two
    // reads, so any difference comes from how the text is produced.
    auto tree = run_command(*app.state, *find_command("get_snapshot"), nlohmann::json::object());
    ASSERT_TRUE(tree) << tree.error();
    for (JsonOutput output : {JsonOutput::utf8, JsonOutput::ascii}) {
        auto text = get_snapshot_text(*app.state, output);
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, tree->dump(-1, ' ', output == JsonOutput::ascii, replace));
    }
}
