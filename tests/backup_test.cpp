// Backup, restore and reset: the file's exact text, the round trip of a full deadline,
// the refusals, a restore stopping half-way (from a text and streamed from a file), the
// stream reader against the one-piece parser, progress and one work at a time, the reset, and
// the export's memory and safety.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <atomic>
#include <thread>

#include "core/backup/backup_format.h"
#include "core/backup/backup_ops.h"
#include "core/backup/json_stream.h"
#include "core/lib/commands.h"
#include "core/lib/data_url.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::TestApp;
using json = nlohmann::json;

namespace {

// The handler itself: no follow-up task, so no background sync runs beside the test.
std::expected<json, std::string> call(TestApp& app, const std::string& name, const json& args = json::object()) {
    // The decoded arguments are used here only for their refusal; the handler reads the raw json
    // through Args. An unknown command, arguments that do not decode and an error of the handler
    // all come back the same way, as the error text, so a test can compare it directly.
    const Command* command = find_command(name);
    if (!command) return std::unexpected("no command " + name);
    if (auto decoded = decode_arguments(*command, args); !decoded) return std::unexpected(decoded.error());
    auto answer = command->handler(*app.state, Args(args));
    if (!answer) return std::unexpected(answer.error());
    // The answer goes through its text form and back, so the tests compare plain json values,
    // whatever type the handler answers with.
    return json::parse(answer->dump());
}


// The same restore from a file, read as a stream.
std::expected<json, std::string> restore_file(TestApp& app, const std::string& text) {
    const auto file = app.folder.path() / "restore.json";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // command opens the file. Each call overwrites the file of the call before. Binary mode keeps
    // the octets as given, which the cases with broken UTF-8 and the octet counts of the progress
    // need.
    std::ofstream(file, std::ios::binary) << text;
    return call(app, "import_backup_file", {{"path", file.string()}});
}

// Reads the octets unchanged, without translating line ends. A file that cannot be opened gives an
// empty text, not an error.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Without REMDEX_FIXTURES the path is relative, so the tests must then be started from the folder
// that holds tests/fixtures.
std::filesystem::path fixture(const std::string& name) {
    const char* root = std::getenv("REMDEX_FIXTURES");
    return std::filesystem::path(root ? root : "tests/fixtures") / "backup" / name;
}

// For a query that gives one number in its first row. A failed step and an empty result both count
// as a test failure, printed with the SQL.
std::int64_t count(TestApp& app, const std::string& sql) {
    auto q = app.db().prepare(sql);
    EXPECT_TRUE(q->step().value_or(false)) << sql;
    return q->column_int64(0);
}

// Returns the content and not the path, because a later export on the same day writes over the
// same file. A test can therefore keep this text and compare it with the next export.
std::string exported(TestApp& app) {
    auto path = call(app, "export_backup");
    EXPECT_TRUE(path.has_value()) << path.error();
    return file_text(path->get<std::string>());
}

// A deadline with everything a backup carries: checklist, photo, two documents, notes with
// accents, an amount, a time, a theme; completed, so it is done.
void seed_rich(TestApp& app) {
    // The time is given as "8:30" on purpose: it is stored and exported as "08:30", which the
    // round trip checks. The second step of the checklist leaves out "done", and the guillemets,
    // accents and line break try the escaping of the text.
    json input = {{"kind", "controle-technique"},
                  {"title", "Contrôle technique — Golf"},
                  {"category", "vehicule"},
                  {"dueDate", "2026-05-02"},
                  {"dueTime", "8:30"},
                  {"startDate", "2026-04-01"},
                  {"reminders", {30, 7, 1, 0}},
                  {"hint", "Apporter le certificat d’immatriculation"},
                  {"notes", "Garage « Chez Léon »\nrue de l'Église 3"},
                  {"amount", 49.5},
                  {"theme", "voiture"},
                  {"checklist", {{{"text", "Prendre rendez-vous"}, {"done", true}}, {{"text", "Laver la voiture"}}}},
                  {"photo", "data:image/png;base64,iVBORw0KGgo="}};
    // ASSERT_ leaves only the function it stands in, and needs it to return void. After a failure
    // here the calling test still goes on, with a database that is only partly filled.
    auto saved = call(app, "save_deadline", {{"input", input}});
    ASSERT_TRUE(saved) << saved.error();
    std::int64_t id = (*saved)["id"];
    ASSERT_TRUE(call(app, "add_attachment", {{"id", id}, {"name", "Certificat.pdf"}, {"data", "data:application/pdf;base64,JVBERi0="}}));
    // Two special cases in one document: quotation marks in the name, which the JSON must escape,
    // and a data URL without a media type, which is stored as application/octet-stream.
    ASSERT_TRUE(call(app, "add_attachment", {{"id", id}, {"name", "Reçu \"2025\".txt"}, {"data", "data:;base64,QUJD"}}));
    ASSERT_TRUE(call(app, "complete_deadline", {{"id", id}}));

    // The plain counterpart of the first deadline: still active, with an empty reminder list, an
    // end date, a repeat in weeks and an explicit null, so the golden file also shows how
    // little-filled members are written.
    json agenda = {{"kind", "rendez-vous"}, {"title", "Dentiste"},     {"category", "agenda"},
                   {"dueDate", "2026-03-20"}, {"reminders", json::array()}, {"endDate", "2026-03-21"},
                   {"repeatWeeks", 4},         {"recurrenceMonths", nullptr}};
    ASSERT_TRUE(call(app, "save_deadline", {{"input", agenda}}));
}

}  // namespace

TEST(Backup, EmptyDatabaseExportsSixLinesAndRestoresZero) {
    TestApp app;
    auto path = call(app, "export_backup");
    ASSERT_TRUE(path) << path.error();
    auto file = std::filesystem::path(path->get<std::string>());
    // The day in the name comes from the clock of the test app, not from the machine, so the
    // expected name is fixed.
    EXPECT_EQ(file, app.platform.downloads_folder().value() / "Remdex-sauvegarde-2026-03-10.json");
    const std::string text = file_text(file);
    EXPECT_EQ(text, file_text(fixture("empty.json")));
    // Five line ends for six lines: the text stops at the closing brace, without a final line end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);  // six lines
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
    EXPECT_EQ(call(app, "import_backup", {{"json", text}}).value(), 0);
}

// The same text must come from three writers: the streamed export, backup_text on the parsed
// content, and the export of a second database filled from the first. A change in the order of
// members, the indentation or the escaping breaks the comparison with the golden file, and needs a
// new fixture only if the format is really meant to change.
TEST(Backup, RichDeadlineRoundTripsThroughTheFile) {
    TestApp first;
    seed_rich(first);
    const std::string text = exported(first);
    // Golden file, to the octet: member orders, two-space indentation, accents as themselves.
    EXPECT_EQ(text, file_text(fixture("rich.json")));
    // The streamed text is the one-piece form of the same content.
    auto parsed = parse_backup(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(backup_text(*parsed), text);

    // The clock is set to the very time the first app shows, because the export time is part of
    // the text: with another time the two exports would differ in that member even if everything
    // else came back right.
    TestApp second("2026-03-10T09:00:00");
    auto restored = call(second, "import_backup", {{"json", text}});
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, 2);
    // Same content out as in: the restored database exports the same file.
    EXPECT_EQ(exported(second), text);

    auto snapshot = call(second, "get_snapshot").value();
    // The completed deadline stands second in the snapshot although it comes first in the seed.
    const auto& done = snapshot["deadlines"][1];
    EXPECT_EQ(done["title"], "Contrôle technique — Golf");
    EXPECT_EQ(done["status"], "done");
    EXPECT_EQ(done["completedAt"], "2026-03-10T09:00:00");
    EXPECT_EQ(done["dueTime"], "08:30");
    EXPECT_EQ(done["hasPhoto"], true);
    EXPECT_EQ(done["attachments"], 2);
    EXPECT_NE(done["uid"], call(first, "get_snapshot").value()["deadlines"][1]["uid"]);  // a new identity
    EXPECT_EQ(call(second, "get_photo", {{"id", done["id"]}}).value(), "data:image/png;base64,iVBORw0KGgo=");
    auto documents = call(second, "list_attachments", {{"id", done["id"]}}).value();
    // ASSERT and not EXPECT: the lines below index into the list, so they need both documents to
    // be there. They are expected in the order in which they were added.
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[1]["name"], "Reçu \"2025\".txt");
    EXPECT_EQ(documents[1]["mime"], "application/octet-stream");
    EXPECT_EQ(call(second, "get_attachment_data", {{"attachmentId", documents[0]["id"]}}).value(),
              "data:application/pdf;base64,JVBERi0=");
    EXPECT_EQ(snapshot["history"].size(), 0u);  // a restore writes no history
}

// Each text goes through both readers and must get the same refusal. What differs is what stays
// behind: the text restore refuses the whole file before it stores a deadline, while the stream
// stores deadlines as it meets them and keeps those that were complete before the fault.
TEST(Backup, RefusedFilesChangeNothing) {
    const std::string good_deadline =
        R"({"kind":"k","title":"T","category":"c","dueDate":"2026-04-01","reminders":[7],"status":"active"})";
    // Builds a whole backup around the given deadlines. The head is a parameter so that a case can
    // spoil or leave out "app" and "version"; it must end with a comma, since "exportedAt" follows
    // directly.
    auto file = [](const std::string& deadlines, const std::string& head = R"("app":"remdex","version":1,)") {
        return "{" + head + R"("exportedAt":"2026-01-01T00:00:00","deadlines":[)" + deadlines + "]}";
    };
    const std::string without_reminders =
        R"({"kind":"k","title":"T","category":"c","dueDate":"2026-04-01","status":"active"})";
    struct Case {
        const char* what;
        std::string text;
        // Streamed from a file, a fault met after some deadlines keeps them.
        std::int64_t kept_by_the_stream = 0;
    };
    // The cuts are counted in characters. With the default head the first deadline starts at 76
    // and is 96 long, so it ends at 172. Cut at 60, the text stops inside the export time; at 190,
    // it stops 17 characters into the second deadline, so the first is kept. The cut at 221 falls
    // after "QU" in the base64 of a document, and that unfinished deadline is not kept. Adding a
    // member to these texts moves the cuts. A wrong or incomplete head keeps nothing.
    const Case cases[] = {
        {"empty text", ""},
        {"not JSON", "Remdex"},
        {"cut in the middle", file(good_deadline).substr(0, 60)},
        {"trailing text", file(good_deadline) + " {}", 1},
        {"other app", file(good_deadline, R"("app":"autre","version":1,)")},
        {"no app", file(good_deadline, R"("version":1,)")},
        {"no version", file(good_deadline, R"("app":"remdex",)")},
        {"version as text", file(good_deadline, R"("app":"remdex","version":"1",)")},
        {"negative version", file(good_deadline, R"("app":"remdex","version":-1,)")},
        {"version beyond 32 bits", file(good_deadline, R"("app":"remdex","version":4294967296,)")},
        {"no exportedAt", R"({"app":"remdex","version":1,"deadlines":[]})"},
        {"deadlines not a list", R"({"app":"remdex","version":1,"exportedAt":"x","deadlines":{}})"},
        {"a root that is a list", "[]"},
        {"deadline without reminders", file(good_deadline + "," + without_reminders), 1},
        {"cut inside the second deadline", file(good_deadline + "," + good_deadline).substr(0, 190), 1},
        {"cut inside a document", file(R"({"kind":"k","title":"T","category":"c","dueDate":"2026-04-01","reminders":[],)"
                                       R"("status":"active","attachments":[{"name":"a","data":"data:;base64,QUJD"}]})").substr(0, 221)},
        {"head after a list that is no list", R"({"deadlines":{},"app":"remdex","version":1,"exportedAt":"x"})"},
        {"text not valid UTF-8", file(std::string(R"({"kind":"k","title":"T)") + "\xC3(" +
                                      R"(","category":"c","dueDate":"2026-04-01","reminders":[],"status":"active"})")},
        {"reminder with a fraction",
         file(R"({"kind":"k","title":"T","category":"c","dueDate":"2026-04-01","reminders":[1.5],"status":"active"})")},
        {"title as a number",
         file(R"({"kind":"k","title":3,"category":"c","dueDate":"2026-04-01","reminders":[],"status":"active"})")},
        {"no status", file(R"({"kind":"k","title":"T","category":"c","dueDate":"2026-04-01","reminders":[]})")},
        {"step without text", file(R"({"kind":"k","title":"T","category":"c","dueDate":"2026-04-01","reminders":[],)"
                                   R"("status":"active","checklist":[{"done":true}]})")},
        {"document without data", file(R"({"kind":"k","title":"T","category":"c","dueDate":"2026-04-01","reminders":[],)"
                                       R"("status":"active","attachments":[{"name":"a"}]})")},
        {"amount as text", file(R"({"kind":"k","title":"T","category":"c","dueDate":"2026-04-01","reminders":[],)"
                                R"("status":"active","amount":"12"})")},
    };
    // One database per reader for the whole table. Nothing may ever be added to the first, so one
    // count after the loop is enough; the second grows over the cases.
    TestApp app;
    TestApp streamed;
    std::int64_t kept = 0;
    for (const auto& c : cases) {
        auto answer = call(app, "import_backup", {{"json", c.text}});
        ASSERT_FALSE(answer) << c.what;
        EXPECT_EQ(answer.error(), "Ce fichier n'est pas une sauvegarde Remdex") << c.what;
        auto from_file = restore_file(streamed, c.text);
        ASSERT_FALSE(from_file) << c.what;
        EXPECT_EQ(from_file.error(), "Ce fichier n'est pas une sauvegarde Remdex") << c.what;
        // A running total, because the streamed database is not emptied between cases. Three cases
        // keep one deadline each (trailing text, the deadline without reminders, the cut inside
        // the second), so it ends at 3.
        kept += c.kept_by_the_stream;
        EXPECT_EQ(count(streamed, "SELECT COUNT(*) FROM deadlines"), kept) << c.what;
    }
    EXPECT_EQ(count(app, "SELECT COUNT(*) FROM deadlines"), 0);

    // Readable variations: any version number, optional members absent or null, unknown members.
    const Case accepted[] = {
        {"version 7", file(good_deadline, R"("app":"remdex","version":7,)")},
        {"nulls and unknown members",
         file(R"({"kind":"k","title":"T","category":"c","dueDate":"2026-04-01","reminders":[],"status":"active",)"
              R"("checklist":null,"attachments":null,"photo":null,"amount":null,"extra":{"x":[1]}})",
              R"("app":"remdex","version":1,"comment":"hi",)")},
    };
    for (const auto& c : accepted) {
        // The answer is the number of restored deadlines. An error turns into -1, so a refusal
        // shows as a failed comparison and does not throw.
        EXPECT_EQ(call(app, "import_backup", {{"json", c.text}}).value_or(-1), 1) << c.what;
        EXPECT_EQ(restore_file(streamed, c.text).value_or(-1), 1) << c.what;
    }
}

// These files are well-formed backups; what is refused is the content of a deadline. Both readers
// must then stop at the same place, with the same message and the same rows. Deadlines are stored
// one by one, and so are the photo and documents after their row, which is why a bad document
// leaves its owner in the database.
TEST(Backup, RestoreStopsAtTheFirstRefusedDeadlineAndKeepsTheEarlierOnes) {
    auto deadline = [](const std::string& title, const std::string& extra = "") {
        return R"({"kind":"k","title":")" + title +
               R"(","category":"c","dueDate":"2026-04-01","reminders":[7],"status":"active")" + extra + "}";
    };
    auto file = [](const std::string& deadlines) {
        return R"({"app":"remdex","version":1,"exportedAt":"2026-01-01T00:00:00","deadlines":[)" + deadlines + "]}";
    };
    struct Case {
        const char* what;
        std::string text;
        std::string error;
        std::int64_t kept_deadlines;
        std::int64_t kept_documents;
    };
    // The oversized contents pass the limit by the smallest whole base64 group. For 20 MiB,
    // 20971520 / 3 is 6990506, plus one is 6990507 groups of four characters, which decode to
    // 20971521 octets: one too many. For 8 MiB the same sum gives 8388609, again one over. The
    // deadlines placed after a fault are there to show that nothing behind it is stored.
    const Case cases[] = {
        {"blank title", file(deadline("A") + "," + deadline("   ") + "," + deadline("C")), "Donnez un nom à cette échéance",
         1, 0},
        {"bad due time", file(deadline("A") + "," + deadline("B", R"(,"dueTime":"25:00")")), "Heure invalide : 25:00", 1,
         0},
        {"unreadable document, the owner stays with the documents before it",
         file(deadline("A") + "," +
              deadline("B", R"(,"attachments":[{"name":"ok","data":"data:text/plain;base64,QUJD"},)"
                            R"({"name":"bad","data":"no comma"},{"name":"never","data":"data:;base64,QUJD"}])") +
              "," + deadline("C")),
         "Fichier illisible", 2, 1},
        {"unreadable photo, the row stays", file(deadline("A", R"(,"photo":"not a data url")") + "," + deadline("B")),
         "Image invalide", 1, 0},
        {"photo with fill before its end", file(deadline("A", R"(,"photo":"data:image/png;base64,QQ==QUJD")")),
         "Image invalide", 1, 0},
        {"document over 20 MiB",
         file(deadline("A", R"(,"attachments":[{"name":"big","data":"data:;base64,)" +
                                std::string((document_max_octets / 3 + 1) * 4, 'A') + R"("}])")),
         "Document trop lourd (20 Mo maximum)", 1, 0},
        {"photo over 8 MiB",
         file(deadline("A", R"(,"photo":"data:image/jpeg;base64,)" + std::string((photo_max_octets / 3 + 1) * 4, 'A') +
                                R"(")")),
         "Image trop lourde (8 Mo maximum)", 1, 0},
        {"21st document", file(deadline("A", [] {
                                   std::string list = R"(,"attachments":[)";
                                   // Twenty-one equal documents, with a comma before each but the
                                   // first. The first twenty are stored and the next one is
                                   // refused, so the case expects 20 rows.
                                   for (int i = 0; i < 21; ++i) list += std::string(i ? "," : "") + R"({"name":"d","data":"data:;base64,QUJD"})";
                                   return list + "]";
                               }())),
         "20 documents maximum par échéance", 1, 20},
    };
    for (const auto& c : cases) {
        for (bool from_file : {false, true}) {
            // A new database for each run, so the expected counts are those of one restore alone
            // and do not add up over the cases.
            TestApp app;
            auto answer = from_file ? restore_file(app, c.text) : call(app, "import_backup", {{"json", c.text}});
            const std::string what = std::string(c.what) + (from_file ? " (file)" : " (text)");
            ASSERT_FALSE(answer) << what;
            EXPECT_EQ(answer.error(), c.error) << what;
            EXPECT_EQ(count(app, "SELECT COUNT(*) FROM deadlines"), c.kept_deadlines) << what;
            EXPECT_EQ(count(app, "SELECT COUNT(*) FROM attachments"), c.kept_documents) << what;
        }
    }
}

// The file read as a stream gives what the text gives: the rich deadline comes back whole,
// whatever the order of the members, with escapes where JSON allows them, and with the head
// after the list.
TEST(Backup, StreamedFileRestoresWhatTheTextRestores) {
    TestApp first;
    seed_rich(first);
    const std::string text = exported(first);
    TestApp second;
    ASSERT_EQ(restore_file(second, text).value_or(-1), 2);
    EXPECT_EQ(exported(second), text);

    // Compact, members sorted by name (app, deadlines, exportedAt, version): the head is whole
    // only after the list, and the deadlines' members come in another order.
    json sorted = json::parse(text);
    // Plain nlohmann::json keeps its members sorted by name, and dump(-1) writes them without line
    // breaks or indentation.
    std::string escaped = sorted.dump(-1);
    const auto at = escaped.find("image/png");
    // A missing text must stop the test here: replace with npos as its position would throw.
    ASSERT_NE(at, std::string::npos);
    // JSON allows a slash to be written as "\/". Inside the data URL of the photo this checks that
    // the stream undoes escapes in the long texts too, not only in names and titles.
    escaped.replace(at, 9, "image\\/png");
    TestApp third;
    ASSERT_EQ(restore_file(third, escaped).value_or(-1), 2);
    // Order and layout of the export come from the writer, not from the file restored, so even
    // this rearranged input must lead back to the first text.
    EXPECT_EQ(exported(third), text);
}

// The stream reader accepts exactly what the one-piece parser accepts.
TEST(JsonStream, AcceptsWhatTheParserAccepts) {
    const std::string texts[] = {
        R"({"a":[1,-0,2.5e-3,1E+2,true,false,null,"x\u00e9\ud83d\ude00\/\"\\"]})", "\xEF\xBB\xBF[]", " [ { } , [ ] ] ",
        "\"caf\xC3\xA9\"", "\"\xF0\x9F\x98\x80\"",
        // refused
        "01", "-", "1.", "1e", ".5", "+1", "[1,]", "{\"a\"}", "{\"a\":1,}", "[1 2]", "tru", "nul", "\"\x01\"",
        "\"\\x\"", "\"\\u12\"", "\"\\udc00\"", "\"\\ud800\"", "\"\\ud800\\u0041\"", "\"\xC3(\"", "\"\xC0\xAF\"",
        "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE0\x80\xAF\"", "\xEF\xBB[]", "[]]", "", "[\"a\"", "{\"a\":1"};
    remdex::testing::TempFolder folder;
    for (const auto& text : texts) {
        const auto file = folder.path() / "t.json";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // The reader works on the descriptor of f, so f must stay open until the copy and the end
        // check are done.
        JsonStream stream(fileno(f));
        std::string raw;
        // Both conditions are needed: "[]]" begins with a complete value, and only the check for
        // the end finds the bracket left over. The end is asked for only after a successful copy.
        const bool copied = stream.copy_value(raw, 1 << 20) && stream.at_end();
        std::fclose(f);
        EXPECT_EQ(copied, json::accept(text)) << text;
        if (copied) {
            // Compared as values, not as text, so the copy is free to differ from the source in
            // blanks or in the way a character is escaped.
            EXPECT_EQ(json::parse(raw), json::parse(text)) << text;
        }
    }
}

// Progress comes as "backup-progress" [done, total]: for a restore in octets of the file, for
// an export in octets of photos and documents; from 0 to the total, never backwards.
TEST(Backup, ProgressGoesFromNothingToTheTotal) {
    TestApp app;
    seed_rich(app);
    // Reads the recorded events in their order at the moment of the call. The app has done a
    // single export by then, so the list holds the steps of one work only.
    auto progress = [&] {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
        for (const auto& event : app.platform.events())
            if (event.name == "backup-progress") seen.emplace_back(event.payload[0], event.payload[1]);
        return seen;
    };
    const std::string text = exported(app);
    auto exported_steps = progress();
    ASSERT_GE(exported_steps.size(), 2u);
    EXPECT_EQ(exported_steps.front().first, 0u);
    EXPECT_EQ(exported_steps.back().first, exported_steps.back().second);
    // Octets after decoding, not base64 characters: "JVBERi0=" is 8 characters with one fill, so 6
    // - 1 = 5; "QUJD" gives 3; the 12 characters of the photo give 9 - 1 = 8. The total is 16.
    EXPECT_EQ(exported_steps.back().second, 5u + 3u + 8u);  // the two documents and the photo

    TestApp second;
    ASSERT_TRUE(restore_file(second, text));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    for (const auto& event : second.platform.events())
        if (event.name == "backup-progress") steps.emplace_back(event.payload[0], event.payload[1]);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front(), std::make_pair(std::uint64_t{0}, static_cast<std::uint64_t>(text.size())));
    EXPECT_EQ(steps.back(), std::make_pair(static_cast<std::uint64_t>(text.size()), static_cast<std::uint64_t>(text.size())));
    // Pairs compare by their first number, the octets done, and then by the total. Two equal steps
    // in a row are allowed, a step backwards is not.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
}

// While an export or a restore runs, a second one is refused at once (it would wait minutes
// for the first).
TEST(Backup, SecondWorkIsRefusedWhileOneRuns) {
    // Either thread may get the work first, so the test accepts both outcomes: one of the two is
    // refused while the database is still held, and the other runs to its own end after the
    // release.
    TestApp app;
    const std::string busy = "Une sauvegarde ou une restauration est déjà en cours.";
    std::expected<json, std::string> exported_answer, restored_answer;
    std::atomic<bool> exported_done{false}, restored_done{false};
    // Optional, so that the lock can be given back in the middle of the test.
    std::optional<std::expected<DbGuard, std::string>> held;
    held.emplace(app.state->lock_db());  // both wait for the database: the one holding the work waits
    std::thread exporting([&] {
        exported_answer = call(app, "export_backup");
        exported_done = true;
    });
    std::thread restoring([&] {
        // The path does not exist on purpose. If the restore is the one that gets the work, it
        // ends with the system's text for a missing file, which is easy to tell from the refusal.
        restored_answer = call(app, "import_backup_file", {{"path", "/nonexistent/backup.json"}});
        restored_done = true;
    });
    // The wait has a limit, so that two works waiting side by side make the test go on and not
    // hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!exported_done && !restored_done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read before the lock is released: afterwards the other thread finishes as well, and both
    // flags would be set. The answers themselves are read only after the joins.
    const bool export_refused = exported_done.load();
    // Must come before the joins: the thread that has the work is waiting for this lock, and
    // joining it first would block for ever.
    held.reset();
    exporting.join();
    restoring.join();
    if (export_refused) {
        EXPECT_EQ(exported_answer.error(), busy);
        EXPECT_EQ(restored_answer.error(), "No such file or directory");
    } else {
        EXPECT_EQ(restored_answer.error(), busy);
        EXPECT_TRUE(exported_answer.has_value());
    }
}

// Where a renewal counts from travels as an optional `renewFrom`: written only for "done", read
// back into the column by both restores; absent or null is nothing (stored as the default "due"),
// an unknown text reads as "due", another type refuses the file.
TEST(Backup, RenewFromIsOptionalAndRestored) {
    // "read" is what the parser makes of the member, "stored" is what ends up in the column. They
    // differ for an absent or null member: nothing is read, yet the column holds "due".
    struct Case {
        const char* member;  // the text after "status":"active"
        std::optional<std::string> read;
        std::string stored;
        bool refused = false;
    };
    const Case cases[] = {
        {"", std::nullopt, "due"},
        {R"(,"renewFrom":null)", std::nullopt, "due"},
        {R"(,"renewFrom":"done")", "done", "done"},
        {R"(,"renewFrom":"due")", "due", "due"},
        {R"(,"renewFrom":"weekly")", "due", "due"},
        {R"(,"renewFrom":1)", std::nullopt, "", true},
    };
    for (const auto& c : cases) {
        const std::string text =
            R"({"app":"remdex","version":1,"exportedAt":"x","deadlines":[{"kind":"k","title":"T","category":"c",)"
            R"("dueDate":"2026-04-01","recurrenceMonths":12,"reminders":[],"status":"active")" +
            std::string(c.member) + "}]}";
        auto parsed = parse_backup(text);
        ASSERT_EQ(parsed.has_value(), !c.refused) << c.member;
        if (c.refused) continue;
        // "weekly" is already turned into "due" by the parser, so the step that stores the
        // deadline does not see the unknown text.
        EXPECT_EQ(parsed->deadlines[0].renew_from, c.read) << c.member;
        for (bool from_file : {false, true}) {
            TestApp app;
            auto restored = from_file ? restore_file(app, text) : call(app, "import_backup", {{"json", text}});
            ASSERT_TRUE(restored) << c.member << restored.error();
            auto q = app.db().prepare("SELECT renew_from FROM deadlines");
            ASSERT_TRUE(q->step().value_or(false));
            EXPECT_EQ(q->column_optional_text(0), c.stored) << c.member << (from_file ? " (file)" : " (text)");
        }
    }

    BackupDeadline d;
    d.renew_from = "done";
    // Kept as the type to_json gives. Turned into plain json, the members would be sorted by name
    // and the last one would no longer be the one written last, which is what the next two checks
    // look at.
    auto written = to_json(d);
    EXPECT_EQ(written.back(), "done");
    EXPECT_EQ(std::prev(written.end()).key(), "renewFrom");
    d.renew_from = "due";
    EXPECT_FALSE(to_json(d).contains("renewFrom"));
    d.renew_from.reset();
    EXPECT_FALSE(to_json(d).contains("renewFrom"));
}

TEST(Backup, OnlyTheExactStatusDoneRestoresDone) {
    TestApp app;
    const std::string text =
        R"({"app":"remdex","version":1,"exportedAt":"x","deadlines":[)"
        R"({"kind":"k","title":"A","category":"c","dueDate":"2026-04-01","reminders":[],"status":"done"},)"
        R"({"kind":"k","title":"B","category":"c","dueDate":"2026-04-02","reminders":[],"status":"Done"},)"
        R"({"kind":"k","title":"C","category":"c","dueDate":"2026-04-03","reminders":[],"status":"active"}]})";
    // "Done" with a capital does not refuse the file: all three deadlines are restored, and that
    // one becomes active.
    ASSERT_EQ(call(app, "import_backup", {{"json", text}}).value(), 3);
    // The file gives no completion time for A, so the 1 in the third column shows that the restore
    // sets one for a done deadline. Active ones have none. The order by id is the order of the
    // file.
    auto q = app.db().prepare("SELECT title, status, completed_at IS NOT NULL FROM deadlines ORDER BY id");
    std::vector<std::string> seen;
    while (q->step().value_or(false)) seen.push_back(q->column_text(0) + ":" + q->column_text(1) + ":" + std::to_string(q->column_int64(2)));
    EXPECT_EQ(seen, (std::vector<std::string>{"A:done:1", "B:active:0", "C:active:0"}));
}

TEST(Backup, SecondExportOfTheDayReplacesTheFirst) {
    TestApp app;
    const std::string empty = exported(app);
    seed_rich(app);
    const std::string full = exported(app);
    EXPECT_NE(empty, full);
    // Counts everything in the folder, so a temporary file left behind would make it 2 just as a
    // second backup would.
    auto files = std::distance(std::filesystem::directory_iterator(app.platform.downloads_folder().value()),
                               std::filesystem::directory_iterator());
    EXPECT_EQ(files, 1);
}

// A write that fails half-way (here: the file size limit) leaves the previous backup whole
// under the final name, and no temporary file behind.
TEST(Backup, FailedExportLeavesThePreviousFileIntact) {
    TestApp app;
    const std::string previous = exported(app);
    auto id = call(app, "save_deadline", {{"input", {{"kind", "k"}, {"title", "T"}, {"category", "c"},
                                                     {"dueDate", "2026-04-01"}, {"reminders", json::array()}}}})
                  .value()["id"];
    // 400000 base64 characters decode to 300000 octets. Written back as base64 in the export they
    // take 400000 again, four times the size limit set below.
    std::string big = "data:application/octet-stream;base64," + std::string(400000, 'A');
    ASSERT_TRUE(call(app, "add_attachment", {{"id", id}, {"name", "big"}, {"data", big}}));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error instead,
    // and that error's text is the one expected below. It has to be ignored before the limit is
    // lowered.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto answer = call(app, "export_backup");
    // The limit holds for the whole process, so it is put back before the answer is checked: a
    // failed ASSERT would otherwise leave the following tests with it.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "File too large");
    auto file = app.platform.downloads_folder().value() / "Remdex-sauvegarde-2026-03-10.json";
    EXPECT_EQ(file_text(file), previous);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST(Backup, ExportFolderThatCannotBeWrittenGivesTheSystemText) {
    TestApp app;
    // Downloads is taken by a file: neither the folder nor the backup can be made there.
    auto downloads = app.platform.downloads_folder().value();
    // Only the parent is made as a folder; the name of the downloads folder itself is then taken
    // by the file.
    std::filesystem::create_directories(downloads.parent_path());
    std::ofstream(downloads) << "x";
    auto answer = call(app, "export_backup");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Not a directory");
}

TEST(Reset, LeavesOnlyTheKeptAndDefaultSettingsAndNumbersFromOne) {
    TestApp app;
    seed_rich(app);
    auto& db = app.db();
    ASSERT_TRUE(db.execute_batch(
        "INSERT INTO settings (key, value) VALUES ('autostart_initialized', '1'), ('lang', 'nl'),"
        " ('household_dir', '/x'), ('cal_token', 't'), ('notify_hour', '7'), ('notifications', '0');"
        "INSERT INTO tombstones (uid, deleted_at) VALUES ('abcdefgh', '2026-01-01T00:00:00');"
        "INSERT INTO notified (deadline_id, due_date, offset_key, sent_at) VALUES (1, '2026-05-02', 7, 'x');"
        "INSERT INTO snoozes SELECT id, due_date, '2026-05-03T09:00:00' FROM deadlines LIMIT 1;"));
    ASSERT_GT(count(app, "SELECT COUNT(*) FROM history"), 0);
    ASSERT_TRUE(db.execute_batch("INSERT INTO shared_feeds (name, token, write_key, created_at)"
                                 " VALUES ('Pour Thomas', 't2', 'k', 'x');"));
    ASSERT_TRUE(call(app, "calendar_import", {{"text", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n"
                                                       "UID:a\r\nDTSTART;VALUE=DATE:20260410\r\nSUMMARY:Fancy-fair\r\n"
                                                       "END:VEVENT\r\nEND:VCALENDAR\r\n"},
                                              {"name", "École"}, {"themeId", "school"}}));

    std::vector<std::string> trace;
    app.db().set_trace(&trace);
    ASSERT_TRUE(call(app, "reset_all").has_value());
    app.db().set_trace(nullptr);
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& s) { return s.starts_with("VACUUM"); }));

    for (const char* table : {"deadlines", "attachments", "tombstones", "history", "notified", "snoozes", "shared_feeds",
                              "subscriptions", "subscription_events"})
        EXPECT_EQ(count(app, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    EXPECT_EQ(call(app, "calendar_occurrences", {{"from", "2026-04-01"}, {"to", "2026-04-30"}}).value(), json::array());
    auto settings = call(app, "get_snapshot").value()["settings"];
    EXPECT_EQ(settings, (json{{"autostart_initialized", "1"}, {"notifications", "1"}, {"notify_hour", "9"}}));

    auto saved = call(app, "save_deadline", {{"input", {{"kind", "k"}, {"title", "T"}, {"category", "c"},
                                                        {"dueDate", "2026-04-01"}, {"reminders", json::array()}}}});
    EXPECT_EQ((*saved)["id"], 1);
    EXPECT_EQ(call(app, "add_attachment", {{"id", 1}, {"name", "a"}, {"data", "data:;base64,QUJD"}}).value()["id"], 1);
    ASSERT_TRUE(call(app, "complete_deadline", {{"id", 1}}));
    EXPECT_EQ(call(app, "get_snapshot").value()["history"][0]["id"], 1);
}

// Memory of the export stays near one document's size, whatever the size of the backup: the
// peak resident size grows by far less than the file while several large documents are written.
TEST(Backup, ExportMemoryStaysNearOneDocument) {
    TestApp app;
    constexpr int documents = 6;
    constexpr std::int64_t document_size = 20'971'520;
    auto& db = app.db();
    for (int i = 1; i <= documents; ++i) {
        // Rows are put in by SQL, with random contents made by SQLite, so the test itself holds no
        // large base64 texts. The uid is 16 random octets in hexadecimal, different for each row.
        auto insert = db.prepare(
            "INSERT INTO deadlines (kind, title, category, due_date, created_at, updated_at, uid)"
            " VALUES ('k', 'T', 'c', '2026-04-01', 'x', 'x', lower(hex(randomblob(16))))");
        ASSERT_TRUE(insert->run());
        auto doc = db.prepare(
            "INSERT INTO attachments (deadline_id, name, mime, data, size, created_at)"
            " VALUES (?1, 'scan.pdf', 'application/pdf', randomblob(?2), ?2, 'x')");
        // The second value is used twice in the statement, as the length of the random content and
        // as the stored size, so the two agree.
        doc->bind(1, db.last_insert_rowid()).bind(2, document_size);
        ASSERT_TRUE(doc->run());
    }

    // The kernel gives these fields in kB: "VmRSS: 12345 kB" is read as 12345, the number stops at
    // the blank, and the result is 12345 * 1024 = 12641280 octets. A field that is not found gives
    // -1.
    auto resident = [](const char* field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with(field)) return std::stoll(line.substr(std::strlen(field))) * 1024;
        return -1LL;
    };
    {
        // The block matters: the "5" may sit in the stream's buffer until the stream is closed at
        // its end, and that must happen before the first measurement.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";  // the peak restarts from the current resident size
        if (!reset) GTEST_SKIP() << "cannot reset the peak resident size here";
    }
    const long long before = resident("VmRSS:");
    auto path = call(app, "export_backup");
    ASSERT_TRUE(path) << path.error();
    // VmHWM is the peak since the restart above, so memory taken and given back during the export
    // is counted too.
    const long long growth = resident("VmHWM:") - before;
    const auto file_size = static_cast<long long>(std::filesystem::file_size(path->get<std::string>()));
    std::printf("backup file %lld MiB, peak resident growth %lld MiB\n", file_size >> 20, growth >> 20);
    // Base64 turns 3 octets into 4 characters: 6 * 20971520 * 4 / 3 = 167772160, or 160 MiB. The
    // file must be larger, which shows that all the documents were really written.
    EXPECT_GT(file_size, documents * document_size * 4 / 3);
    // Three documents are 60 MiB. That leaves room for one document as octets (20 MiB) and as
    // base64 (about 27 MiB) together, but not for the 160 MiB of the file.
    EXPECT_LT(growth, 3 * document_size);
    std::filesystem::remove(path->get<std::string>());
}
