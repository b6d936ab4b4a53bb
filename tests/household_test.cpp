// Household sharing through a folder: two computers (two states on two databases) share one
// temporary folder. Joining, the member file, the merge rules, the fingerprint, leaving, an
// unmounted folder, and a sync killed at random moments.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <sstream>

#include "core/db/schema.h"
#include "core/db/settings.h"
#include "core/household/folder_entries.h"
#include "core/household/household_file.h"
#include "core/household/sync.h"
#include "core/app/background.h"
#include "core/lib/commands.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::at;
using remdex::testing::TempFolder;
using remdex::testing::TestApp;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The handler itself: no follow-up task, so no background sync runs beside the test.
std::expected<json, std::string> call(TestApp& app, const std::string& name, const json& args = json::object()) {
    const Command* command = find_command(name);
    if (!command) return std::unexpected("no command " + name);
    // Decoding serves here as the check the dispatcher would make; the handler itself reads the
    // raw arguments through Args.
    if (auto decoded = decode_arguments(*command, args); !decoded) return std::unexpected(decoded.error());
    auto answer = command->handler(*app.state, Args(args));
    if (!answer) return std::unexpected(answer.error());
    // Going through text gives plain json, which sorts members by name, so comparisons with
    // literals do not depend on the order the handler wrote them in.
    return json::parse(answer->dump());
}

// The same, keeping the order of the members.
CommandResult call_ordered(TestApp& app, const std::string& name) {
    return find_command(name)->handler(*app.state, Args(json::object()));
}

// Binary mode keeps the octets as they are, for comparisons with a fixture. A file that cannot be
// opened gives an empty string.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces any earlier content, and the temporary stream closes at the end of the statement, so a
// sync on the next line sees the whole file.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Hashes with libsodium directly, so the expected values do not come from the code under test.
// Each octet gives two digits, high half first: 0xE4 becomes "e4".
std::string sha256_hex_of(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char octet : digest) out += {digits[octet >> 4], digits[octet & 0x0F]};
    return out;
}

// The device id as the rule states it: SHA-256 of the application id, ".foyer:" and the
// machine key, the first 6 octets in hexadecimal.
std::string device_id_of(const std::string& machine_key) {
    return sha256_hex_of(std::string(REMDEX_APP_ID) + ".foyer:" + machine_key).substr(0, 12);
}
// These give the file names of the computers whose machine keys are "key-a" and "key-b"; a test
// that uses another key needs its own device_id_of.
const std::string id_a = device_id_of("key-a");
const std::string id_b = device_id_of("key-b");

// One computer of the household.
struct Computer {
    // The identity is set before joining because the member file's name is derived from the
    // machine key. Joining already writes that file and sets the last sync time, so a Computer
    // starts with its file in the folder.
    Computer(const std::string& name, const std::string& key, const fs::path& shared) : app("2026-03-10T09:00:00") {
        app.platform.set_identity(name, key);
        app.platform.script_folder_choice(shared);
        auto status = call(app, "household_choose");
        EXPECT_TRUE(status) << status.error();
    }
    TestApp app;

    // The clock stands still until it is moved here. Saves and deletions are stamped with it, so a
    // test decides which of two changes is the later one.
    void at_time(const std::string& stamp) { app.clock.set(at(stamp)); }
    json sync() {
        // A failed sync is recorded without stopping the test and yields null, which then also
        // differs from any counts() expected. Tests that expect a failure use call() directly.
        auto result = call(app, "household_sync_now");
        EXPECT_TRUE(result) << result.error();
        return result.value_or(json());
    }
    // Returns the row id, which is valid in this database only; uid_of gives the name the deadline
    // has on the other computers.
    std::int64_t add(const std::string& title) {
        json input = {{"kind", "k"}, {"title", title}, {"category", "c"}, {"dueDate", "2026-04-01"},
                      {"reminders", {7}}};
        return call(app, "save_deadline", {{"input", input}}).value()["id"];
    }
    // Saving with an id changes the existing row and keeps its uid, so the other computers see a
    // new version of the same deadline. ASSERT_TRUE leaves this helper only, not the calling test.
    void edit(std::int64_t id, const std::string& title) {
        json input = {{"id", id},         {"kind", "k"},         {"title", title},
                      {"category", "c"}, {"dueDate", "2026-04-01"}, {"reminders", {7}}};
        ASSERT_TRUE(call(app, "save_deadline", {{"input", input}}));
    }
    // Goes through the ordinary command, which leaves a tombstone stamped with the clock; the next
    // sync passes that on.
    void remove(std::int64_t id) { ASSERT_TRUE(call(app, "delete_deadline", {{"id", id}})); }
    // Title by uid, or "" when absent.
    std::string title_of(const std::string& uid) {
        // The tests read "" as proof that the deadline is gone, so they give every deadline a
        // title.
        auto q = app.db().prepare("SELECT title FROM deadlines WHERE uid = ?1");
        q->bind(1, uid);
        return q->step().value_or(false) ? q->column_text(0) : "";
    }
    std::string uid_of(std::int64_t id) {
        auto q = app.db().prepare("SELECT uid FROM deadlines WHERE id = ?1");
        q->bind(1, id);
        return q->step().value_or(false) ? q->column_text(0) : "";
    }
    // An absent tombstone is nullopt, which keeps "no deletion recorded" apart from a recorded
    // date.
    std::optional<std::string> tombstone(const std::string& uid) {
        auto q = app.db().prepare("SELECT deleted_at FROM tombstones WHERE uid = ?1");
        q->bind(1, uid);
        if (!q->step().value_or(false)) return std::nullopt;
        return q->column_text(0);
    }
    // Reads the first column of the first row, so it also serves to fetch an id. The query must
    // return a row, otherwise the test fails.
    std::int64_t count(const std::string& sql) {
        auto q = app.db().prepare(sql);
        EXPECT_TRUE(q->step().value_or(false));
        return q->column_int64(0);
    }
};

json counts(std::int64_t added, std::int64_t updated, std::int64_t deleted) {
    return {{"added", added}, {"updated", updated}, {"deleted", deleted}};
}

// A member file written by hand, as a third computer would. Themes are given as text so
// that the order of their members is the file's.
std::string member_file(const json& items, const json& tombs = json::array(), const std::string& themes = "[]",
                        const std::string& app = "remdex-foyer") {
    // Every file made here claims the same device and "pc-c", so two of them in one folder are
    // listed as two members with the same name.
    ordered_json file;
    file["app"] = app;
    file["version"] = 1;
    file["device"] = "0123456789ab";
    file["deviceName"] = "pc-c";
    file["exportedAt"] = "2026-03-10T08:00:00";
    // json and ordered_json are different types, so the items cross over as text. Their members
    // arrive sorted by name, because plain json had already sorted them.
    file["deadlines"] = ordered_json::parse(items.dump());
    file["tombstones"] = ordered_json::parse(tombs.dump());
    file["themes"] = ordered_json::parse(themes);
    return file.dump(2);
}

// The default stamp lies before the 2026-03-10 start of the computers' clock, so whatever a test
// saves locally is newer than an item left at the default. The uid must have at least 8 characters
// to be imported.
json item(const std::string& uid, const std::string& title, const std::string& updated_at = "2026-03-01T10:00:00") {
    return {{"uid", uid},          {"kind", "k"},          {"title", title},  {"category", "c"},
            {"dueDate", "2026-04-01"}, {"reminders", {7, 1}}, {"status", "active"}, {"updatedAt", updated_at}};
}

}  // namespace

TEST(Household, ChoosingAFolder) {
    TempFolder shared;
    TestApp app;
    app.platform.set_identity("pc-a", "key-a");

    app.platform.script_folder_choice(std::nullopt);
    EXPECT_EQ(call(app, "household_choose").error(), "CANCELLED");
    app.platform.script_folder_choice(shared.path() / "absent");
    EXPECT_EQ(call(app, "household_choose").error(), "Ce dossier est introuvable.");
    EXPECT_EQ(call(app, "household_status").value(),
              (json{{"folder", nullptr}, {"deviceName", "pc-a"}, {"members", json::array()}, {"lastSync", nullptr},
                    {"memberFiles", json::array()}, {"skipped", json::array()}}));

    app.platform.script_folder_choice(shared.path());
    auto status = call_ordered(app, "household_choose");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->dump(), R"({"folder":")" + shared.path().string() +
                                  R"(","deviceName":"pc-a","members":[],"lastSync":"2026-03-10T09:00:00","memberFiles":[],"skipped":[]})");
    // Only this computer's file is left in the folder: no probe, no temporary file.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(shared.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"remdex-" + id_a + ".json"});
}

TEST(Household, MemberFileIsWrittenExactly) {
    TempFolder shared;
    TestApp app;
    app.platform.set_identity("Salon — PC", "key-a");
    // Writing the rows by SQL fixes the uids and stamps, and allows stored values such as
    // reminders that are not JSON and a row without a uid. The uids are inserted in descending
    // order, "b" before "a".
    ASSERT_TRUE(app.db().execute_batch(
        "INSERT INTO deadlines (kind, title, category, due_date, due_time, reminders, hint, notes, amount, status,"
        " completed_at, created_at, updated_at, uid, checklist, end_date, theme, repeat_weeks) VALUES"
        " ('assurance', 'Assurance habitation', 'maison', '2026-06-01', NULL, '[30,7]', '', 'Police n° 12', 312.4,"
        "  'active', NULL, '2025-01-01T08:00:00', '2026-02-01T10:00:00', 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb',"
        "  '[{\"text\":\"Comparer\",\"done\":true}]', NULL, NULL, NULL),"
        " ('anniversaire', 'Léa', 'agenda', '2026-04-12', '18:00', 'not json', NULL, NULL, NULL, 'done',"
        "  '2026-03-01T09:00:00', '2025-01-01T08:00:00', '2026-03-01T09:00:00', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa',"
        "  NULL, '2026-04-13', 'famille', 52),"
        " ('k', 'Sans uid', 'c', '2026-04-01', NULL, '[]', NULL, NULL, NULL, 'active', NULL, 'x', 'x', NULL, NULL,"
        "  NULL, NULL, NULL);"
        "INSERT INTO tombstones (uid, deleted_at) VALUES ('cccccccccccc', '2026-02-02T02:02:02');"
        "INSERT INTO settings (key, value) VALUES ('themes', '[{\"id\":\"famille\",\"label\":\"Famille\",\"color\":\"#e11\"}]');"));
    app.platform.script_folder_choice(shared.path());
    // Joining writes the member file, so the rows, the tombstone and the themes have to be in the
    // database before it.
    ASSERT_TRUE(call(app, "household_choose"));
    // An octet-for-octet comparison: a change of member order, indentation or number format in the
    // writer breaks it, and would also change what other computers read. REMDEX_FIXTURES must
    // point at the fixtures folder.
    EXPECT_EQ(file_text(shared.path() / ("remdex-" + id_a + ".json")),
              file_text(fs::path(std::getenv("REMDEX_FIXTURES")) / "household" / "member.json"));
    // The fingerprint: SHA-256 of the compact [deadlines, tombstones, themes] of that file.
    auto written = ordered_json::parse(file_text(shared.path() / ("remdex-" + id_a + ".json")));
    // exportedAt, device and deviceName stay out of the hash. Were the export time included, every
    // sync at a new time would look like a change and rewrite the file.
    ordered_json three = ordered_json::array({written["deadlines"], written["tombstones"], written["themes"]});
    // dump() without an argument writes no spaces, and ordered_json keeps the file's member order.
    // Sorted members or indentation would give another digest.
    EXPECT_EQ(get_setting(app.db(), "household_hash"), sha256_hex_of(three.dump()));
}

TEST(Household, ConcurrentEditsAreDecidedByUpdatedAt) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path()), b("pc-b", "key-b", shared.path());
    std::int64_t on_a = a.add("Loyer");
    const std::string uid = a.uid_of(on_a);
    a.sync();
    EXPECT_EQ(b.sync(), counts(1, 0, 0));
    EXPECT_EQ(b.title_of(uid), "Loyer");
    auto on_b = b.count("SELECT id FROM deadlines WHERE uid = '" + uid + "'");

    // Later edit wins on both sides, whichever syncs first.
    a.at_time("2026-03-10T10:00:00");
    a.edit(on_a, "Loyer (A)");
    b.at_time("2026-03-10T11:00:00");
    b.edit(on_b, "Loyer (B)");
    EXPECT_EQ(a.sync(), counts(0, 0, 0));  // B's file still holds the old version
    EXPECT_EQ(b.sync(), counts(0, 0, 0));  // A's 10:00 is older than B's 11:00
    EXPECT_EQ(a.sync(), counts(0, 1, 0));
    EXPECT_EQ(a.title_of(uid), "Loyer (B)");
    EXPECT_EQ(b.title_of(uid), "Loyer (B)");

    // Equal stamps: both keep the same one, the version whose text sorts last (here by its title),
    // whoever reads first; each keeping its own would leave them apart for good.
    for (bool a_first : {true, false}) {
        SCOPED_TRACE(a_first ? "A reads first" : "B reads first");
        const std::string stamp = a_first ? "2026-03-10T12:00:00" : "2026-03-10T13:00:00";
        a.at_time(stamp);
        b.at_time(stamp);
        a.edit(on_a, "Égalité A");
        b.edit(on_b, "Égalité B");
        Computer& first = a_first ? a : b;
        Computer& second = a_first ? b : a;
        first.sync();
        second.sync();
        first.sync();
        EXPECT_EQ(a.title_of(uid), "Égalité B");
        EXPECT_EQ(b.title_of(uid), "Égalité B");
        EXPECT_EQ(a.sync(), counts(0, 0, 0));
        EXPECT_EQ(b.sync(), counts(0, 0, 0));
    }
}

TEST(Household, DeletionAgainstEdit) {
    struct Case {
        const char* what;
        bool first_deletes;      // the computer that created the deadline deletes it, or the other one
        const char* deleted_at;
        const char* edited_at;
        // Whether the deadline exists on both computers once the three syncs are done.
        bool survives;
    };
    // The deadline survives only when the edit is strictly later: 11:00 beats a deletion at 10:00,
    // while 10:00 against 10:00 does not. Each pair is run with the roles exchanged, so the result
    // cannot depend on which computer created the deadline.
    const Case cases[] = {
        {"edit after the deletion brings it back", true, "2026-03-10T10:00:00", "2026-03-10T11:00:00", true},
        {"the same the other way round", false, "2026-03-10T10:00:00", "2026-03-10T11:00:00", true},
        {"deletion after the edit removes it", true, "2026-03-10T11:00:00", "2026-03-10T10:00:00", false},
        {"the same the other way round", false, "2026-03-10T11:00:00", "2026-03-10T10:00:00", false},
        {"deletion wins a tie", true, "2026-03-10T10:00:00", "2026-03-10T10:00:00", false},
        {"the same the other way round", false, "2026-03-10T10:00:00", "2026-03-10T10:00:00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.first_deletes ? " (A deletes)" : " (B deletes)"));
        // A new folder and two new computers for each case, so no tombstone from the previous one
        // takes part.
        TempFolder shared;
        Computer a("pc-a", "key-a", shared.path()), b("pc-b", "key-b", shared.path());
        const std::string uid = a.uid_of(a.add("Passeport"));
        // Both computers must hold the deadline, stamped 09:00, before they part ways; otherwise
        // one of them would have nothing to delete or edit.
        a.sync();
        b.sync();
        Computer& deleter = c.first_deletes ? a : b;
        Computer& editor = c.first_deletes ? b : a;
        auto local_id = [&](Computer& computer) {
            return computer.count("SELECT id FROM deadlines WHERE uid = '" + uid + "'");
        };

        deleter.at_time(c.deleted_at);
        // No sync runs between the deletion and the edit, so each computer acts without knowing of
        // the other's change.
        deleter.remove(local_id(deleter));
        editor.at_time(c.edited_at);
        editor.edit(local_id(editor), "Passeport renouvelé");
        // The deleter reads first, then the editor, then the deleter again.
        deleter.sync();
        // In the first sync the deleter still finds the editor's 09:00 version, which is older
        // than its tombstone and must not bring the deadline back. The editor then weighs the
        // tombstone against its edit and publishes the outcome, which the deleter picks up last.
        editor.sync();
        deleter.sync();
        if (c.survives) {
            EXPECT_EQ(deleter.title_of(uid), "Passeport renouvelé");
            EXPECT_FALSE(deleter.tombstone(uid));  // the returning item clears the tombstone
            EXPECT_EQ(editor.title_of(uid), "Passeport renouvelé");
            EXPECT_FALSE(editor.tombstone(uid));  // the older deletion is not recorded
        } else {
            EXPECT_EQ(deleter.title_of(uid), "");
            EXPECT_EQ(editor.title_of(uid), "");
            // The tombstone arrives with the time of the deletion, not the time it was read, so a
            // third computer would compare the same two moments.
            EXPECT_EQ(editor.tombstone(uid), c.deleted_at);
        }
    }
}

TEST(Household, TombstoneRemovesDocumentsAndRemindersAndKeepsTheLaterDate) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    std::int64_t id = a.add("Carte d'identité");
    const std::string uid = a.uid_of(id);
    // A small document, the three octets "ABC" in Base64, so that there is an attachment for the
    // deletion to take along.
    ASSERT_TRUE(call(a.app, "add_attachment", {{"id", id}, {"name", "scan"}, {"data", "data:;base64,QUJD"}}));
    // A reminder noted as sent for this deadline, and a deletion of another uid dated 5 March that
    // the incoming file will contradict.
    ASSERT_TRUE(a.app.db().execute_batch("INSERT INTO notified (deadline_id, due_date, offset_key, sent_at) VALUES (" +
                                         std::to_string(id) + ", '2026-04-01', 7, 'x');"
                                         "INSERT INTO tombstones (uid, deleted_at) VALUES ('dddddddddddd', '2026-03-05T00:00:00');"));
    // The first tombstone, 09:30, is later than the deadline's 09:00 stamp and removes it. The
    // second, dated 1 March, is older than the 5 March already stored and must not replace it.
    write_file(shared.path() / "remdex-0123456789ab.json",
               member_file(json::array(), {{{"uid", uid}, {"deletedAt", "2026-03-10T09:30:00"}},
                                           {{"uid", "dddddddddddd"}, {"deletedAt", "2026-03-01T00:00:00"}}}));
    // The count is of deadlines removed: the second tombstone has no deadline here and adds
    // nothing.
    EXPECT_EQ(a.sync(), counts(0, 0, 1));
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM attachments"), 0);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM notified"), 0);
    EXPECT_EQ(a.tombstone(uid), "2026-03-10T09:30:00");
    EXPECT_EQ(a.tombstone("dddddddddddd"), "2026-03-05T00:00:00");
}

TEST(Household, FilesThatAreNotMembersAreIgnored) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    const std::string valid = member_file(json::array({item("uuuuuuuuuuuu", "Valide")}));
    write_file(shared.path() / "remdex-0123456789ab.json", valid);
    write_file(shared.path() / "remdex-1a2b3c4d5e6f (conflicted copy).json",
               member_file(json::array({item("vvvvvvvvvvvv", "Copie en conflit")})));
    write_file(shared.path() / "remdex-notes.txt", member_file(json::array({item("wwwwwwwwwwww", "Notes")})));
    write_file(shared.path() / "remdex-autre.json", member_file(json::array({item("xxxxxxxxxxxx", "Autre")}), json::array(),
                                                                "[]", "autre-app"));
    write_file(shared.path() / "remdex-casse.json", valid.substr(0, valid.size() / 2));
    json missing_required = item("yyyyyyyyyyyy", "Sans date");
    missing_required.erase("updatedAt");
    write_file(shared.path() / "remdex-incomplet.json",
               member_file(json::array({item("zzzzzzzzzzzz", "Avec"), missing_required})));
    write_file(shared.path() / "remdex-court.json", member_file(json::array({item("m12", "Uid trop court"),
                                                                              item("1234567", "Sept"),
                                                                              item("12345678", "Huit")})));
    // Our own file under the id of this computer is never read as another member's. The
    // conflict copy is read (it holds what would otherwise be lost) but is no member.
    EXPECT_EQ(a.sync(), counts(3, 0, 0));
    std::vector<std::string> titles;
    auto q = a.app.db().prepare("SELECT title FROM deadlines ORDER BY title");
    while (q->step().value_or(false)) titles.push_back(q->column_text(0));
    EXPECT_EQ(titles, (std::vector<std::string>{"Copie en conflit", "Huit", "Valide"}));
    // Members: the files that were read, in the order of their paths; the others and why.
    auto status = call(a.app, "household_status").value();
    EXPECT_EQ(status["members"], (json{"pc-c", "pc-c"}));
    EXPECT_EQ(status["skipped"], (json{{{"file", "remdex-autre.json"}, {"reason", "foreign"}},
                                       {{"file", "remdex-casse.json"}, {"reason", "unreadable"}},
                                       {{"file", "remdex-incomplet.json"}, {"reason", "unreadable"}}}));
}

// `renewFrom` is an optional member of an item: files written without it (by an older Remdex)
// read as before; an unknown text reads as "due"; another type makes the file unreadable,
// as any wrong type does. It is written last, and only for "done": "due" is what its absence says.
TEST(HouseholdFile, RenewFromIsOptional) {
    struct Case {
        // A discarded value stands for "leave the member out", since null is itself one of the
        // values tried.
        json member;  // absent when discarded
        std::optional<std::string> read;
        bool readable = true;
    };
    // Null reads like an absent member. The last case has the right word inside an array, so it is
    // the type that makes the file unreadable, not the text.
    const Case cases[] = {
        {json(json::value_t::discarded), std::nullopt},
        {nullptr, std::nullopt},
        {"done", "done"},
        {"due", "due"},
        {"plus tard", "due"},
        {json::array({"done"}), std::nullopt, false},
    };
    for (const auto& c : cases) {
        json one = item("uuuuuuuuuuuu", "Chaudière");
        if (!c.member.is_discarded()) one["renewFrom"] = c.member;
        auto content = parse_household_file(member_file(json::array({one})));
        ASSERT_EQ(content.has_value(), c.readable) << c.member.dump();
        // The assertion above has already confirmed that this case was meant to be unreadable, so
        // there is no content to look at.
        if (!content) continue;
        EXPECT_EQ(content->deadlines[0].renew_from, c.read) << c.member.dump();
        auto written = to_json(content->deadlines[0]);
        // Comparing an empty optional with "done" gives false, so this one line covers the absent
        // case and both ways of reading "due".
        EXPECT_EQ(written.contains("renewFrom"), c.read == "done");
        if (c.read == "done") {
            EXPECT_EQ(std::prev(written.end()).key(), "renewFrom");
        }
    }
}

TEST(Household, ChecklistAndColumnsAsStored) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    json with_steps = item("ssssssssssss", "Avec étapes");
    // In nlohmann's brace syntax a list made of pairs that each begin with a string becomes an
    // object, so this is an array of two objects.
    with_steps["checklist"] = {{{"text", "Un"}, {"done", true}}, {{"text", "Deux"}, {"done", false}}};
    with_steps["amount"] = 12.5;
    with_steps["repeatWeeks"] = 2;
    json empty_steps = item("eeeeeeeeeeee", "Sans étapes");
    empty_steps["checklist"] = json::array();
    // The braces form an array here because the first element is an object, not a string.
    write_file(shared.path() / "remdex-0123456789ab.json", member_file({with_steps, empty_steps}));
    EXPECT_EQ(a.sync(), counts(2, 0, 0));
    auto q = a.app.db().prepare(
        "SELECT checklist, created_at, updated_at, reminders, amount, repeat_weeks, photo IS NULL FROM deadlines"
        " WHERE uid = ?1");
    q->bind(1, "ssssssssssss");
    ASSERT_TRUE(q->step().value_or(false));
    // The file carried each step with "done" before "text", as plain json sorts them. The stored
    // text has "text" first, so the import writes the steps in its own form and does not copy the
    // file's.
    EXPECT_EQ(q->column_text(0), R"([{"text":"Un","done":true},{"text":"Deux","done":false}])");
    // The file has no creation time, so a newly imported row takes the item's updatedAt for
    // created_at too.
    EXPECT_EQ(q->column_text(1), "2026-03-01T10:00:00");
    EXPECT_EQ(q->column_text(2), "2026-03-01T10:00:00");
    // The reminders keep the order of the file and are not sorted.
    EXPECT_EQ(q->column_text(3), "[7,1]");
    EXPECT_EQ(q->column_double(4), 12.5);
    EXPECT_EQ(q->column_int64(5), 2);
    EXPECT_EQ(q->column_int64(6), 1);
    // An empty checklist is stored as NULL, the same as having none.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM deadlines WHERE uid = 'eeeeeeeeeeee' AND checklist IS NULL"), 1);
}

// Other computers write to the folder: a link, a FIFO or a huge file there must not make us
// write elsewhere, wait forever, or read without end.
TEST(Household, LinksFifosAndHugeFilesInTheFolderAreNeverFollowed) {
    TempFolder shared, elsewhere;
    Computer a("pc-a", "key-a", shared.path());
    const fs::path victim = elsewhere.path() / "precious.txt";
    write_file(victim, "précieux");
    const fs::path own = shared.path() / ("remdex-" + id_a + ".json");
    // The member file is written under this name first. Opening it through the link would
    // overwrite the victim's text.
    fs::create_symlink(victim, fs::path(own.string() + ".tmp"));
    a.add("Nouveau");
    a.sync();
    EXPECT_EQ(file_text(victim), "précieux");
    // symlink_status looks at the entry itself, so a link that merely leads to a regular file
    // would fail here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(own)));
    EXPECT_NE(file_text(own).find("Nouveau"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(own.string() + ".tmp"))));

    // Joining again writes its probe anew, not through a link left under its name.
    fs::create_symlink(victim, shared.path() / ".remdex-test");
    a.app.platform.script_folder_choice(shared.path());
    ASSERT_TRUE(call(a.app, "household_choose"));
    EXPECT_EQ(file_text(victim), "précieux");
    EXPECT_FALSE(fs::exists(fs::symlink_status(shared.path() / ".remdex-test")));

    // A FIFO and a file past any real household are skipped; the real member beside them is read.
    ASSERT_EQ(::mkfifo((shared.path() / "remdex-000000000001.json").c_str(), 0600), 0);
    // This name and those of the FIFO and the link have the form of a real member file, so the
    // name alone cannot be what rules them out.
    const fs::path huge = shared.path() / "remdex-000000000002.json";
    write_file(huge, "");
    // 40 << 20 is 41,943,040 octets, a size reached without filling the disk.
    fs::resize_file(huge, std::uintmax_t{40} << 20);  // sparse: nothing is written to disk
    fs::create_symlink(victim, shared.path() / "remdex-000000000003.json");
    write_file(shared.path() / "remdex-0123456789ab.json", member_file(json::array({item("uuuuuuuuuuuu", "Reçu")})));
    // Opening a FIFO to read waits until someone opens it to write. The sync therefore runs on
    // another thread, so that a hang becomes a failure after 20 seconds and not a test that never
    // ends.
    auto syncing = std::async(std::launch::async, [&] { return call(a.app, "household_sync_now"); });
    if (syncing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the sync waits on the FIFO";
        // Opening the writing end releases the waiting reader, so that get() below can return and
        // the test can finish.
        int unblock = ::open((shared.path() / "remdex-000000000001.json").c_str(), O_WRONLY);
        ::close(unblock);
    }
    auto synced = syncing.get();
    ASSERT_TRUE(synced) << synced.error();
    EXPECT_EQ((*synced)["added"], 1);
    EXPECT_EQ(a.title_of("uuuuuuuuuuuu"), "Reçu");
}

// What another computer sends is normalised or refused before it reaches our database: a uid
// with a control character (it would break the calendar line it is written on) is not
// imported, and a date in a short form is stored in the written one.
TEST(Household, UidsWithControlCharactersAreRefusedAndDatesStoredInOneForm) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    json short_date = item("dddddddddddd", "Date courte");
    short_date["dueDate"] = "2026-4-1";
    short_date["endDate"] = "2026-4-3";
    // A line break in the first uid, the delete character in the second and a line feed in the
    // tombstone's each rule out that entry, while the file itself is still read.
    write_file(shared.path() / "remdex-0123456789ab.json",
               member_file(json::array({item("abcdefgh\r\nX-INJECTED:1", "Injecté"), item("abcdefgh\u007f", "Effacé"),
                                        short_date}),
                           json::array({{{"uid", "tttttttt\nX"}, {"deletedAt", "2026-03-01T10:00:00"}}})));
    // Only the deadline with the short date is added, one of the three items.
    EXPECT_EQ(a.sync(), counts(1, 0, 0));
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM tombstones"), 0);
    // "2026-4-1" is stored as "2026-04-01". Compared as text, the short form would sort after
    // "2026-10-01".
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM deadlines WHERE uid = 'dddddddddddd' AND due_date = '2026-04-01'"
                      " AND end_date = '2026-04-03'"),
              1);
}

TEST(Household, ThemesAreAddedUpToSixty) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    json local = json::array();
    // 58 themes, t0 to t57, leave two places below the limit.
    for (int i = 0; i < 58; ++i) local.push_back({{"id", "t" + std::to_string(i)}});
    ASSERT_TRUE(put_setting(a.app.db(), "themes", local.dump()));
    // The first four entries are refused: an id already present, an id that is a number, no id,
    // and no object at all. Of the three valid ones that follow, only two fit.
    const std::string theirs =
        R"([{"id":"t3","label":"doublon"},{"id":5},{"label":"sans id"},"texte",)"
        R"({"label":"Vacances","id":"n1"},{"id":"n2"},{"id":"n3"}])";
    write_file(shared.path() / "remdex-0123456789ab.json", member_file(json::array(), json::array(), theirs));
    EXPECT_EQ(a.sync(), counts(0, 0, 0));  // themes are not deadlines
    const std::string stored = get_setting(a.app.db(), "themes").value();
    ASSERT_EQ(json::parse(stored).size(), 60u);
    // 58 + 2 = 60, so n3 is dropped, and the refused entries took up no place. New themes go to
    // the end with their members in the file's order, "label" before "id" for n1.
    EXPECT_TRUE(stored.ends_with(R"(,{"id":"t57"},{"label":"Vacances","id":"n1"},{"id":"n2"}])")) << stored;
}

TEST(Household, FileIsWrittenOnlyWhenTheContentChanges) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    const fs::path own = shared.path() / ("remdex-" + id_a + ".json");
    a.add("Taxe");
    a.sync();
    const std::string written = file_text(own);

    a.at_time("2026-03-10T15:00:00");
    EXPECT_EQ(a.sync(), counts(0, 0, 0));
    EXPECT_EQ(file_text(own), written);  // same exportedAt: not rewritten
    // The time of the last sync is kept in the settings, so it moves on even when the file is left
    // alone.
    EXPECT_EQ(call(a.app, "household_status").value()["lastSync"], "2026-03-10T15:00:00");

    fs::remove(own);  // deleted by hand: written again though the fingerprint did not change
    a.sync();
    ASSERT_TRUE(fs::exists(own));
    // The new export time shows that the file was written afresh.
    EXPECT_NE(file_text(own).find("\"exportedAt\": \"2026-03-10T15:00:00\""), std::string::npos);
    EXPECT_TRUE(fs::exists(own));
    EXPECT_FALSE(fs::exists(own.string() + ".tmp"));
}

TEST(Household, SyncThatChangesSomethingTellsThePage) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    auto events = [&] { return a.app.platform.events().size(); };
    // Counted after joining, so events sent while the computer was set up do not matter.
    const auto before = events();
    a.sync();
    EXPECT_EQ(events(), before);  // nothing changed, nothing emitted

    write_file(shared.path() / "remdex-0123456789ab.json", member_file(json::array({item("uuuuuuuuuuuu", "Nouveau")})));
    EXPECT_EQ(a.sync(), counts(1, 0, 0));
    auto emitted = a.app.platform.events();
    // Stops the test before the next lines index past the end of the list.
    ASSERT_GT(emitted.size(), before);
    EXPECT_EQ(emitted[before].name, "data-changed");
    EXPECT_EQ(emitted[before].payload.dump(), R"({"added":1,"updated":0,"deleted":0})");

    // The background refresh does the same for a change found by itself.
    write_file(shared.path() / "remdex-0123456789ab.json",
               member_file(json::array({item("uuuuuuuuuuuu", "Modifié", "2026-03-09T00:00:00")})));
    const auto mark = events();
    // Here the sync is started by the refresh and not by a command. The file now has the same uid
    // with a later stamp, 9 March against 1 March, which makes it an update.
    background_refresh(*a.app.state);
    emitted = a.app.platform.events();
    ASSERT_GT(emitted.size(), mark);
    EXPECT_EQ(emitted[mark].name, "data-changed");
    EXPECT_EQ(emitted[mark].payload.dump(), R"({"added":0,"updated":1,"deleted":0})");
    EXPECT_EQ(a.title_of("uuuuuuuuuuuu"), "Modifié");
}

TEST(Household, MergeIsOneTransaction) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    std::int64_t id = a.add("Local");
    const std::string uid = a.uid_of(id);
    // The database refuses one item half-way through the file.
    ASSERT_TRUE(a.app.db().execute_batch(
        "CREATE TRIGGER refuse BEFORE INSERT ON deadlines WHEN NEW.title = 'boum'"
        " BEGIN SELECT RAISE(ABORT, 'refusé par la base'); END;"));
    // The item titled "ok" comes before the refused one, and the tombstone is later than the local
    // deadline, so the merge has both an insertion and a deletion that must not stay.
    write_file(shared.path() / "remdex-0123456789ab.json",
               member_file(json::array({item("oooooooooooo", "ok"), item("pppppppppppp", "boum")}),
                           {{{"uid", uid}, {"deletedAt", "2026-03-11T00:00:00"}}}));
    auto answer = call(a.app, "household_sync_now");
    ASSERT_FALSE(answer);
    // The trigger's own message reaches the caller unchanged.
    EXPECT_EQ(answer.error(), "refusé par la base");
    EXPECT_EQ(a.title_of(uid), "Local");
    // This item had been accepted by the database before the next one failed; its absence shows
    // the rollback.
    EXPECT_EQ(a.title_of("oooooooooooo"), "");
    EXPECT_FALSE(a.tombstone(uid));
    // The connection is usable afterwards: no transaction left open.
    ASSERT_TRUE(a.app.db().execute_batch("DROP TRIGGER refuse;"));
    // The same file now gives the full two additions and one deletion, so nothing from the failed
    // attempt was kept.
    EXPECT_EQ(a.sync(), counts(2, 0, 1));
}

TEST(Household, OwnFileThatCannotBeReplacedKeepsTheMerge) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    const fs::path own = shared.path() / ("remdex-" + id_a + ".json");
    // Joining has already written a file under this name; it makes way for the folder.
    fs::remove(own);
    fs::create_directory(own);
    fs::create_directory(own / "inside");  // a non-empty folder cannot be replaced by a file
    write_file(shared.path() / "remdex-0123456789ab.json", member_file(json::array({item("uuuuuuuuuuuu", "Reçu")})));
    auto answer = call(a.app, "household_sync_now");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Écriture impossible dans le dossier du foyer : ")) << answer.error();
    // The error concerns this computer's own file. What was read from the others is already saved
    // by then, so the deadline is there in spite of the failed answer.
    EXPECT_EQ(a.title_of("uuuuuuuuuuuu"), "Reçu");
}

TEST(Household, LeavingRemovesOnlyThisComputersFile) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path()), b("pc-b", "key-b", shared.path());
    a.add("Impôts");
    a.sync();
    b.sync();
    auto status = call(a.app, "household_leave");
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (json{{"folder", nullptr}, {"deviceName", "pc-a"}, {"members", json::array()}, {"lastSync", nullptr},
                             {"memberFiles", json::array()}, {"skipped", json::array()}}));
    EXPECT_FALSE(fs::exists(shared.path() / ("remdex-" + id_a + ".json")));
    EXPECT_TRUE(fs::exists(shared.path() / ("remdex-" + id_b + ".json")));
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM deadlines"), 1);
    for (const char* key : {"household_dir", "household_hash", "household_last_sync", "household_members", "household_files",
                            "household_written"})
        EXPECT_FALSE(get_setting(a.app.db(), key)) << key;
    EXPECT_EQ(a.sync(), counts(0, 0, 0));  // alone again
    EXPECT_EQ(call(b.app, "household_status").value()["members"], json{"pc-a"});
}

TEST(Household, UnmountedFolderWaitsAndResumes) {
    TempFolder drive;
    const fs::path shared = drive.path() / "foyer";
    fs::create_directory(shared);
    Computer a("pc-a", "key-a", shared);
    a.sync();
    fs::rename(shared, drive.path() / "ailleurs");  // the cloud drive goes away

    // Written while the folder is away, to be found once it returns.
    write_file(drive.path() / "ailleurs" / "remdex-0123456789ab.json",
               member_file(json::array({item("uuuuuuuuuuuu", "Plus tard")})));
    // A missing folder is a reason to wait, not an error, so the sync answers with zeros.
    EXPECT_EQ(a.sync(), counts(0, 0, 0));
    auto status = call(a.app, "household_status").value();
    EXPECT_EQ(status["folder"], nullptr);
    // The status shows no folder while it is away, but the setting stays. Clearing it would force
    // the user to join again after each lost connection.
    EXPECT_EQ(get_setting(a.app.db(), "household_dir"), shared.string());

    fs::rename(drive.path() / "ailleurs", shared);  // and comes back
    EXPECT_EQ(a.sync(), counts(1, 0, 0));
    EXPECT_EQ(call(a.app, "household_status").value()["folder"], shared.string());
}

// A sync killed at any moment leaves this computer's file either old or new but whole, and a
// sound database.
TEST(Household, SyncKilledAtRandomMomentsLeavesWholeFiles) {
    TempFolder root;
    const fs::path shared = root.path() / "shared";
    const fs::path data = root.path() / "data";
    fs::create_directories(shared);
    const fs::path own = shared / ("remdex-" + id_a + ".json");
    {
        // The block closes this connection before the first fork; an SQLite connection must not be
        // carried into a child process.
        auto db = open_database(data);
        ASSERT_TRUE(db);
        // 3000 deadlines make the member file large enough for its writing to take a noticeable
        // time. Each uid is 16 random octets in hexadecimal, 32 characters.
        ASSERT_TRUE((*db)->execute_batch(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
            " INSERT INTO deadlines (kind, title, category, due_date, created_at, updated_at, uid, checklist)"
            " SELECT 'k', 'Échéance ' || i, 'c', '2026-04-01', 'x', '2026-01-01T00:00:00', lower(hex(randomblob(16))),"
            " '[{\"text\":\"étape\",\"done\":false}]' FROM n;"));
        ASSERT_TRUE(put_setting(**db, "household_dir", shared.string()));
    }

    // The fixed seed repeats the same delays in each run, though the point a kill hits still
    // depends on the machine.
    std::mt19937 random(12345);
    int whole_files = 0;
    int killed_while_writing = 0;  // a temporary file left behind: the kill hit a write
    for (int round = 0; round < 40; ++round) {
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The child builds its own platform, state and connection, with A's identity so that
            // it writes the file the parent checks.
            HeadlessPlatform platform(root.path() / "root", data);
            platform.set_identity("pc-a", "key-a");
            FixedClock clock(at("2026-03-10T09:00:00"));
            AppState state(Config{}, platform, clock);
            auto db = open_database(data);
            // _exit skips the cleanup inherited from the parent, such as the removal of the
            // temporary folder. Each failure has its own code, which the parent reports.
            if (!db) _exit(2);
            state.attach_database(std::move(*db));
            for (int i = 0;; ++i) {
                auto guard = state.lock_db();
                if (!guard) _exit(3);
                // One new title per pass changes the fingerprint, so each sync has a file to
                // write. The ids go round: i = 0 gives row 1, 2999 gives row 3000, and 3000 gives
                // row 1 again.
                auto update = guard->db().prepare("UPDATE deadlines SET title = ?1, updated_at = ?2 WHERE id = ?3");
                update->bind(1, "Round " + std::to_string(round) + "." + std::to_string(i))
                    .bind(2, "2026-03-10T09:00:00")
                    .bind(3, static_cast<std::int64_t>(i % 3000 + 1));
                if (!update->run()) _exit(4);
                if (!sync_household(state, guard->db())) _exit(5);
            }
        }
        if (round == 0) {
            // The first round lets one write finish, so that every later kill has an old file to spoil.
            for (int waited = 0; waited < 600 && !fs::exists(own); ++waited) usleep(50000);
        }
        // Between 1 and 300 milliseconds, so the kills are spread over different stages of the
        // loop.
        usleep(std::uniform_int_distribution<int>(1000, 300000)(random));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // The child loops until it is killed, so an ordinary exit means that one of its steps
        // failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);

        if (fs::exists(own.string() + ".tmp")) ++killed_while_writing;
        if (fs::exists(own)) {
            // A cut file would not parse, and the count below shows that no deadline is missing
            // from one that does.
            auto content = parse_household_file(file_text(own));
            ASSERT_TRUE(content) << "round " << round << ": the member file is not whole";
            EXPECT_EQ(content->deadlines.size(), 3000u);
            ++whole_files;
        }
        // Opening the database again lets SQLite undo a transaction the kill interrupted, before
        // the integrity check and before the next child opens it.
        auto db = open_database(data);
        ASSERT_TRUE(db) << db.error();
        auto check = (*db)->prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check->step().value_or(false));
        EXPECT_EQ(check->column_text(0), "ok") << "round " << round;
    }
    // The first round waits for the file to appear, so every one of the 40 rounds must find it.
    EXPECT_EQ(whole_files, 40);
    // Printed and not asserted, because how many kills hit a write depends on timing; a count of
    // zero would mean that this run tested little.
    std::printf("%d of 40 kills hit a write of the member file\n", killed_while_writing);
}

// Names sync programs give to the files they put in the folder, as they write them.
TEST(HouseholdFolder, NamesTellMembersCopiesAndFilesOnTheirWay) {
    const std::string own = "0123456789ab";
    const std::string other = "71e84dd94eed";
    struct Case {
        std::string name;
        EntryKind kind;
        std::optional<std::string> device;
    };
    const Case cases[] = {
        {"remdex-" + other + ".json", EntryKind::member, other},
        {"remdex-" + own + ".json", EntryKind::own, own},
        {"remdex-court.json", EntryKind::member, std::nullopt},
        // Syncthing, Dropbox, Nextcloud, OneDrive, Google Drive; of another member's file or of ours.
        {"remdex-" + other + ".sync-conflict-20270104-061500-7ZKQ3FD.json", EntryKind::copy, other},
        {"remdex-" + other + " (Léa's conflicted copy 2027-01-04).json", EntryKind::copy, other},
        {"remdex-" + other + " (conflicted copy 2027-01-04 061500).json", EntryKind::copy, other},
        {"remdex-" + other + "-BUREAU-PC.json", EntryKind::copy, other},
        {"remdex-" + other + " (1).json", EntryKind::copy, other},
        {"remdex-" + own + ".sync-conflict-20270104-061500-7ZKQ3FD.json", EntryKind::copy, own},
        {"remdex-notes (conflicted copy 2027-01-04 061500).json", EntryKind::copy, std::nullopt},
        // Files still on their way.
        {".syncthing.remdex-" + other + ".json.tmp", EntryKind::partial, std::nullopt},
        {"~remdex-" + other + ".json", EntryKind::partial, std::nullopt},
        {"remdex-" + other + ".json.part", EntryKind::partial, std::nullopt},
        {"remdex-" + other + ".json.tmp", EntryKind::partial, std::nullopt},
        {"remdex-" + other + ".json~", EntryKind::partial, std::nullopt},
        // Ours to replace, or nobody's business.
        {"remdex-" + own + ".json.tmp", EntryKind::unrelated, std::nullopt},
        {".remdex-test", EntryKind::unrelated, std::nullopt},
        {".stfolder", EntryKind::unrelated, std::nullopt},
        {".syncthing.photo.jpg.tmp", EntryKind::unrelated, std::nullopt},
        {"remdex-notes.txt", EntryKind::unrelated, std::nullopt},
        {"budget.json", EntryKind::unrelated, std::nullopt},
        {"remdex-.json", EntryKind::member, std::nullopt},
    };
    for (const auto& c : cases) {
        auto entry = classify_entry(c.name, own);
        EXPECT_EQ(entry.kind, c.kind) << c.name;
        EXPECT_EQ(entry.device, c.device) << c.name;
    }
}

namespace {

const std::string id_c = "0123456789ab";  // the third computer of member_file()

std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A conflict copy holds an edit that would be lost otherwise: it is merged like the file it
// copies, is no member, and stays where the sync program put it.
TEST(Household, ConflictCopiesAreMergedAndLeftInPlace) {
    const std::string copies[] = {
        "remdex-" + id_c + ".sync-conflict-20260310-081500-7ZKQ3FD.json",
        "remdex-" + id_c + " (pc-c's conflicted copy 2026-03-10).json",
        "remdex-" + id_c + " (conflicted copy 2026-03-10 081500).json",
        "remdex-" + id_c + "-PC-C.json",
    };
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy);
        TempFolder shared;
        Computer a("pc-a", "key-a", shared.path());
        // The member's file holds an older version and a second item; the copy a later edit
        // of the first, and one it deleted.
        write_file(shared.path() / ("remdex-" + id_c + ".json"),
                   member_file(json::array({item("uuuuuuuuuuuu", "Loyer", "2026-03-01T10:00:00"),
                                            item("vvvvvvvvvvvv", "Eau", "2026-03-01T10:00:00")})));
        const std::string copied =
            member_file(json::array({item("uuuuuuuuuuuu", "Loyer (augmenté)", "2026-03-05T10:00:00")}),
                        {{{"uid", "vvvvvvvvvvvv"}, {"deletedAt", "2026-03-06T10:00:00"}}});
        write_file(shared.path() / copy, copied);
        // Whichever is read first, the edit of the copy stays and its deletion holds.
        a.sync();
        EXPECT_EQ(a.title_of("uuuuuuuuuuuu"), "Loyer (augmenté)");
        EXPECT_EQ(a.title_of("vvvvvvvvvvvv"), "");
        auto status = call(a.app, "household_status").value();
        EXPECT_EQ(status["members"], json{"pc-c"});
        EXPECT_EQ(status["skipped"], json::array());

        // Nothing else is written or removed: our file beside theirs, the copy as it was, even
        // once we left.
        a.add("Nouveau");
        a.sync();
        EXPECT_EQ(file_text(shared.path() / copy), copied);
        ASSERT_TRUE(call(a.app, "household_leave"));
        std::vector<std::string> left = {copy, "remdex-" + id_c + ".json"};
        std::sort(left.begin(), left.end());
        EXPECT_EQ(folder_names(shared.path()), left);
    }
}

// A copy of this computer's own file, left by a sync program after a restore elsewhere, gives
// back what it holds and is never taken for our file.
TEST(Household, ConflictCopyOfOurOwnFileIsMergedNotReplaced) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    a.add("Ici");
    a.sync();
    const fs::path copy = shared.path() / ("remdex-" + id_a + ".sync-conflict-20260310-090000-ABCDEFG.json");
    write_file(copy, member_file(json::array({item("rrrrrrrrrrrr", "Perdu ailleurs")})));
    EXPECT_EQ(a.sync(), counts(1, 0, 0));
    EXPECT_EQ(a.title_of("rrrrrrrrrrrr"), "Perdu ailleurs");
    EXPECT_EQ(call(a.app, "household_status").value()["members"], json::array());
    EXPECT_NE(file_text(shared.path() / ("remdex-" + id_a + ".json")).find("Perdu ailleurs"), std::string::npos);
    EXPECT_EQ(file_text(copy).find("Ici"), std::string::npos);
}

// What a sync program leaves while a file is on its way is not read and is no error; the card
// names it; the next sync reads the file once it is whole.
TEST(Household, FilesOnTheirWayAreSkippedUntilWhole) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    const std::string whole = member_file(json::array({item("uuuuuuuuuuuu", "Assurance auto")}));
    const std::string member = "remdex-" + id_c + ".json";
    write_file(shared.path() / member, whole.substr(0, whole.size() * 2 / 3));  // replaced while we read
    write_file(shared.path() / (".syncthing." + member + ".tmp"), whole.substr(0, 40));
    write_file(shared.path() / ("~" + member), whole);
    write_file(shared.path() / (member + ".part"), whole);
    write_file(shared.path() / ("remdex-" + id_b + ".json.tmp"), whole);
    write_file(shared.path() / ".syncthing.vacances.jpg.tmp", "JFIF");

    auto answer = call(a.app, "household_sync_now");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, counts(0, 0, 0));
    auto status = call(a.app, "household_status").value();
    EXPECT_EQ(status["members"], json::array());
    EXPECT_EQ(status["skipped"], (json{{{"file", ".syncthing." + member + ".tmp"}, {"reason", "partial"}},
                                       {{"file", member}, {"reason", "unreadable"}},
                                       {{"file", member + ".part"}, {"reason", "partial"}},
                                       {{"file", "remdex-" + id_b + ".json.tmp"}, {"reason", "partial"}},
                                       {{"file", "~" + member}, {"reason", "partial"}}}));

    // Whole now, and the sync program's leftovers gone.
    write_file(shared.path() / member, whole);
    for (const auto& name : {".syncthing." + member + ".tmp", "~" + member, member + ".part",
                             std::string("remdex-" + id_b + ".json.tmp")})
        fs::remove(shared.path() / name);
    EXPECT_EQ(a.sync(), counts(1, 0, 0));
    status = call(a.app, "household_status").value();
    EXPECT_EQ(status["members"], json{"pc-c"});
    EXPECT_EQ(status["skipped"], json::array());
}

// Files that are not files, and files far too large, are named with their reason.
TEST(Household, SkippedFilesSayWhy) {
    TempFolder shared, elsewhere;
    Computer a("pc-a", "key-a", shared.path());
    write_file(elsewhere.path() / "x.json", member_file(json::array({item("uuuuuuuuuuuu", "Ailleurs")})));
    fs::create_symlink(elsewhere.path() / "x.json", shared.path() / "remdex-000000000001.json");
    fs::create_directory(shared.path() / "remdex-000000000002.json");
    write_file(shared.path() / "remdex-000000000003.json", "");
    fs::resize_file(shared.path() / "remdex-000000000003.json", std::uintmax_t{40} << 20);
    EXPECT_EQ(a.sync(), counts(0, 0, 0));
    EXPECT_EQ(call(a.app, "household_status").value()["skipped"],
              (json{{{"file", "remdex-000000000001.json"}, {"reason", "not-a-file"}},
                    {{"file", "remdex-000000000002.json"}, {"reason", "not-a-file"}},
                    {{"file", "remdex-000000000003.json"}, {"reason", "too-large"}}}));
}

// A member file that arrives late, or an older version put back by a restore of the cloud:
// the newer edit stays, and the older file changes nothing.
TEST(Household, LateAndOlderFilesKeepTheNewerEdit) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    const fs::path member = shared.path() / ("remdex-" + id_c + ".json");
    const std::string older = member_file(json::array({item("uuuuuuuuuuuu", "Loyer", "2026-03-01T10:00:00")}));
    const std::string newer =
        member_file(json::array({item("uuuuuuuuuuuu", "Loyer (avril)", "2026-03-05T10:00:00")}),
                    {{{"uid", "dddddddddddd"}, {"deletedAt", "2026-03-05T11:00:00"}}});
    write_file(member, newer);
    EXPECT_EQ(a.sync(), counts(1, 0, 0));
    // The old version comes back, with an item the newer one deleted.
    write_file(member, member_file(json::array({item("uuuuuuuuuuuu", "Loyer", "2026-03-01T10:00:00"),
                                                item("dddddddddddd", "Supprimé depuis", "2026-03-02T10:00:00")})));
    EXPECT_EQ(a.sync(), counts(0, 0, 0));
    EXPECT_EQ(a.title_of("uuuuuuuuuuuu"), "Loyer (avril)");
    EXPECT_EQ(a.title_of("dddddddddddd"), "");
    (void)older;
}

// The cloud puts an older version of this computer's own file back: the next sync writes the
// current one again although nothing changed here, so the others do not stay behind.
TEST(Household, OlderOwnFilePutBackIsWrittenAgain) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path()), b("pc-b", "key-b", shared.path());
    const fs::path own = shared.path() / ("remdex-" + id_a + ".json");
    a.add("Premier");
    a.sync();
    const std::string first = file_text(own);
    a.at_time("2026-03-10T10:00:00");
    a.add("Second");
    a.sync();
    write_file(own, first);  // restored by the cloud
    a.at_time("2026-03-10T11:00:00");
    EXPECT_EQ(a.sync(), counts(0, 0, 0));
    EXPECT_NE(file_text(own).find("Second"), std::string::npos);
    EXPECT_EQ(b.sync(), counts(2, 0, 0));
    // Cut in the middle by a sync program that writes in place: written again as well.
    write_file(own, first.substr(0, first.size() / 2));
    a.sync();
    EXPECT_TRUE(parse_household_file(file_text(own)));
}

namespace {

// A stamp `seconds` after another, in the written form.
std::string stamp_plus(const std::string& stamp, std::int64_t seconds) {
    LocalTime t = at(stamp);
    using namespace std::chrono;
    sys_seconds moment = sys_days(year_month_day(year(t.year), month(t.month), day(t.day))) + hours(t.hour) +
                         minutes(t.minute) + std::chrono::seconds(t.second + seconds);
    auto d = floor<days>(moment);
    year_month_day date(d);
    hh_mm_ss clock(moment - d);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()));
    return text;
}

}  // namespace

// One computer's clock is wrong. A change made on the other one after it received the first
// one's change wins on both, whichever clock is behind: its stamp is moved past the version it
// replaced. Changes made without seeing each other are decided by their stamps, and so by the
// wrong clock: that is the rule's limit.
TEST(Household, AChangeMadeAfterSeeingAnotherWinsWhateverTheClocks) {
    enum class Change { edit, complete, remove };
    struct Case {
        const char* what;
        std::int64_t first_skew;   // seconds each clock is ahead (behind when negative)
        std::int64_t second_skew;
        Change change;
    };
    const Case cases[] = {
        {"the first an hour ahead, then an edit on the second", 3600, 0, Change::edit},
        {"the first an hour ahead, then it is marked done on the second", 3600, 0, Change::complete},
        {"the first an hour ahead, then a deletion on the second", 3600, 0, Change::remove},
        {"the second a day behind, then an edit on it", 0, -86400, Change::edit},
        {"the second a day behind, then a deletion on it", 0, -86400, Change::remove},
        {"both wrong, the other way round", -86400, 3600, Change::edit},
        // Its edit stamped 23:59:59: the one after it falls on the next day.
        {"the first ahead to the last second of a day", 53939, 0, Change::edit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder shared;
        Computer first("pc-a", "key-a", shared.path()), second("pc-b", "key-b", shared.path());
        std::string real = "2026-03-10T09:00:00";
        auto tick = [&](std::int64_t seconds) {
            real = stamp_plus(real, seconds);
            first.at_time(stamp_plus(real, c.first_skew));
            second.at_time(stamp_plus(real, c.second_skew));
        };
        tick(0);
        const std::int64_t id = first.add("Facture");
        const std::string uid = first.uid_of(id);
        first.sync();
        second.sync();
        const std::int64_t there = second.count("SELECT id FROM deadlines WHERE uid = '" + uid + "'");
        // The first computer edits; the second receives it, then changes it ten minutes later.
        tick(60);
        first.edit(id, "Facture (A)");
        first.sync();
        second.sync();
        ASSERT_EQ(second.title_of(uid), "Facture (A)");
        tick(600);
        switch (c.change) {
            case Change::edit: second.edit(there, "Facture (B, plus tard)"); break;
            case Change::complete: ASSERT_TRUE(call(second.app, "complete_deadline", {{"id", there}})); break;
            case Change::remove: second.remove(there); break;
        }
        tick(60);
        second.sync();
        first.sync();
        second.sync();
        for (Computer* computer : {&first, &second}) {
            switch (c.change) {
                case Change::edit: EXPECT_EQ(computer->title_of(uid), "Facture (B, plus tard)"); break;
                case Change::complete:
                    EXPECT_EQ(computer->count("SELECT COUNT(*) FROM deadlines WHERE uid = '" + uid + "' AND status = 'done'"), 1);
                    break;
                case Change::remove: EXPECT_EQ(computer->title_of(uid), ""); break;
            }
        }
        EXPECT_EQ(first.sync(), counts(0, 0, 0));
        EXPECT_EQ(second.sync(), counts(0, 0, 0));
    }
}

// A member that has not written its file for 30 days is shown as such; the time is its own.
TEST(Household, MembersSilentForThirtyDaysAreShown) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    auto member = [&](const std::string& device, const std::string& name, const std::string& exported) {
        ordered_json file = ordered_json::parse(member_file(json::array()));
        file["device"] = device;
        file["deviceName"] = name;
        file["exportedAt"] = exported;
        write_file(shared.path() / ("remdex-" + device + ".json"), file.dump(2));
    };
    a.at_time("2026-04-10T09:00:00");
    member("000000000001", "grenier", "2026-03-11T08:00:00");   // 30 days
    member("000000000002", "cuisine", "2026-03-12T23:59:59");   // 29 days
    member("000000000003", "portable", "n’importe quand");
    a.sync();
    EXPECT_EQ(call_ordered(a.app, "household_status")->dump(),
              R"({"folder":")" + shared.path().string() +
                  R"(","deviceName":"pc-a","members":["grenier","cuisine","portable"],"lastSync":"2026-04-10T09:00:00",)"
                  R"("memberFiles":[{"name":"grenier","writtenAt":"2026-03-11T08:00:00","silent":true},)"
                  R"({"name":"cuisine","writtenAt":"2026-03-12T23:59:59","silent":false},)"
                  R"({"name":"portable","writtenAt":"n’importe quand","silent":false}],"skipped":[]})");
    // Read again later, without a sync: the day is today's.
    a.at_time("2026-04-12T09:00:00");
    auto silent = call(a.app, "household_status").value()["memberFiles"];
    EXPECT_EQ(silent[1]["silent"], true);
}

namespace {

// Three computers of a household, each with its own copy of the shared folder, and between them
// a sync program that carries each member's file to the others in its own time: out of order,
// some late, some as conflict copies, some cut short for a while, now and then an old version
// put back. Each computer's clock is wrong in its own way.
class Household3 {
public:
    explicit Household3(std::uint32_t seed) : random_(seed) {
        const char* names[] = {"salon", "bureau", "grenier"};
        // Right, an hour ahead or a day behind; two of the same now and then, whose edits of one
        // second then carry one stamp.
        const std::int64_t skews[] = {0, 3600, -86400};
        for (int i = 0; i < 3; ++i) {
            auto& m = members_[i];
            m.skew = skews[pick(3)];
            m.computer = std::make_unique<Computer>(names[i], std::string("key-") + names[i], m.folder.path());
            m.own = "remdex-" + device_id_of(std::string("key-") + names[i]) + ".json";
        }
        tick(0);
        for (int i = 0; i < 3; ++i) publish(i);
    }

    void run(int steps) {
        for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
            // Often within the same second: equal stamps are where the rules must still agree.
            tick(pick(4) == 0 ? 0 : std::uniform_int_distribution<int>(1, 900)(random_));
            const int who = pick(3);
            const int action = pick(100);
            if (action < 6) add(who);
            else if (action < 25) change(who, Change::edit);
            else if (action < 31) change(who, Change::complete);
            else if (action < 37) change(who, Change::remove);
            else if (action < 52) sync(who);
            else if (action < 57) both_edit(who, (who + 1 + pick(2)) % 3);
            else if (action < 95) deliver_one();
            else put_back_old();
        }
    }

    // Everything on its way arrives, then everyone syncs, twice over.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            flush();
            for (int i = 0; i < 3; ++i) sync(i);
        }
        flush();
    }

    void check() {
        // All three hold the same items.
        const std::string first = items_of(0);
        for (int i = 1; i < 3; ++i) EXPECT_EQ(items_of(i), first) << "members 0 and " << i << " differ";
        // The winner of each uid, by the rules, is what they hold: the latest stamp; a deletion
        // wins a tie with an edit; between two edits of one stamp, the text that sorts last.
        std::map<std::string, std::tuple<std::string, int, std::string>> best;
        for (const auto& text : published_) {
            auto file = ordered_json::parse(text);
            for (const auto& d : file["deadlines"]) {
                std::tuple<std::string, int, std::string> key{d["updatedAt"], 0, d.dump()};
                auto& b = best[d["uid"]];
                if (key > b) b = key;
            }
            for (const auto& t : file["tombstones"]) {
                std::tuple<std::string, int, std::string> key{t["deletedAt"], 1, ""};
                auto& b = best[t["uid"]];
                if (key > b) b = key;
            }
        }
        auto final_file = ordered_json::parse(file_text(members_[0].folder.path() / members_[0].own));
        std::map<std::string, std::string> held;
        for (const auto& d : final_file["deadlines"]) held[d["uid"]] = d.dump();
        for (const auto& [uid, key] : best) {
            if (std::get<1>(key) == 1)
                EXPECT_FALSE(held.contains(uid)) << uid << " was deleted last, at " << std::get<0>(key);
            else
                EXPECT_EQ(held[uid], std::get<2>(key)) << uid << ": the winning version is not the one held";
        }
        // No version that a member changed after seeing it is what they end with.
        for (const auto& replaced : replaced_)
            for (const auto& [uid, text] : held) EXPECT_NE(version_of(ordered_json::parse(text)), replaced);
        // And it stays so: one more sync changes nothing and writes nothing.
        for (int i = 0; i < 3; ++i) {
            const std::string before = file_text(members_[i].folder.path() / members_[i].own);
            EXPECT_EQ(members_[i].computer->sync(), counts(0, 0, 0)) << "member " << i;
            EXPECT_EQ(file_text(members_[i].folder.path() / members_[i].own), before);
        }
    }

private:
    enum class Change { edit, complete, remove };

    struct Member {
        TempFolder folder;
        std::unique_ptr<Computer> computer;
        std::int64_t skew = 0;
        std::string own;
        std::string published;
        std::vector<std::string> history;
    };
    struct Delivery {
        int from, to;
        std::string text;
    };

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    void tick(std::int64_t seconds) {
        real_ = stamp_plus(real_, seconds);
        for (auto& m : members_) m.computer->at_time(stamp_plus(real_, m.skew));
    }

    // With a uid from the seed, so that a run replays the same.
    void add(int who) {
        Computer& c = *members_[who].computer;
        const std::int64_t id = c.add("n" + std::to_string(++titles_));
        char uid[33];
        std::snprintf(uid, sizeof uid, "%08x%08x%08x%08x", static_cast<unsigned>(random_()),
                      static_cast<unsigned>(random_()), static_cast<unsigned>(random_()), static_cast<unsigned>(random_()));
        auto q = c.app.db().prepare("UPDATE deadlines SET uid = ?1 WHERE id = ?2");
        q->bind(1, std::string(uid)).bind(2, id);
        ASSERT_TRUE(q->run());
    }

    // A version as the test tells them apart: uid, stamp, title and status.
    static std::string version_of(const ordered_json& item) {
        return item["uid"].get<std::string>() + "|" + item["updatedAt"].get<std::string>() + "|" +
               item["title"].get<std::string>() + "|" + item["status"].get<std::string>();
    }

    void change(int who, Change kind) {
        Computer& c = *members_[who].computer;
        auto q = c.app.db().prepare(kind == Change::complete
                                        ? "SELECT id, uid, updated_at, title, status FROM deadlines WHERE status = 'active'"
                                        : "SELECT id, uid, updated_at, title, status FROM deadlines");
        std::vector<std::pair<std::int64_t, std::string>> rows;
        while (q->step().value_or(false))
            rows.emplace_back(q->column_int64(0), q->column_text(1) + "|" + q->column_text(2) + "|" +
                                                      q->column_text(3) + "|" + q->column_text(4));
        if (rows.empty()) return;
        const auto& [id, version] = rows[pick(static_cast<int>(rows.size()))];
        replaced_.push_back(version);
        switch (kind) {
            case Change::edit: c.edit(id, "e" + std::to_string(++titles_)); break;
            case Change::complete: ASSERT_TRUE(call(c.app, "complete_deadline", {{"id", id}})); break;
            case Change::remove: c.remove(id); break;
        }
    }

    // Two members edit one item in the same second.
    void both_edit(int one, int other) {
        auto uids = [&](int who) {
            std::set<std::string> found;
            auto q = members_[who].computer->app.db().prepare("SELECT uid FROM deadlines");
            while (q->step().value_or(false)) found.insert(q->column_text(0));
            return found;
        };
        std::vector<std::string> common;
        std::ranges::set_intersection(uids(one), uids(other), std::back_inserter(common));
        if (common.empty()) return;
        const std::string uid = common[static_cast<std::size_t>(pick(static_cast<int>(common.size())))];
        for (int who : {one, other}) {
            Computer& c = *members_[who].computer;
            auto q = c.app.db().prepare("SELECT id, uid, updated_at, title, status FROM deadlines WHERE uid = ?1");
            q->bind(1, uid);
            ASSERT_TRUE(q->step().value_or(false));
            replaced_.push_back(q->column_text(1) + "|" + q->column_text(2) + "|" + q->column_text(3) + "|" +
                                q->column_text(4));
            c.edit(q->column_int64(0), "e" + std::to_string(++titles_));
        }
    }

    void sync(int who) {
        members_[who].computer->sync();
        publish(who);
    }

    // What the member wrote goes on its way to the two others.
    void publish(int who) {
        auto& m = members_[who];
        const std::string text = file_text(m.folder.path() / m.own);
        if (text == m.published) return;
        m.published = text;
        m.history.push_back(text);
        published_.push_back(text);
        for (int to = 0; to < 3; ++to)
            if (to != who) in_flight_.push_back({who, to, text});
    }

    fs::path place(int from, int to) const { return members_[to].folder.path() / members_[from].own; }

    std::string conflict_name(int from) {
        const std::string stem = members_[from].own.substr(0, members_[from].own.size() - 5);
        switch (pick(4)) {
            case 0: return stem + ".sync-conflict-20260310-0915" + std::to_string(10 + pick(50)) + "-ABCDEFG.json";
            case 1: return stem + " (salon's conflicted copy 2026-03-1" + std::to_string(pick(10)) + ").json";
            case 2: return stem + " (conflicted copy 2026-03-10 09" + std::to_string(1000 + pick(8000)) + ").json";
            default: return stem + "-PORTABLE" + std::to_string(pick(100)) + ".json";
        }
    }

    void deliver_one() {
        if (in_flight_.empty()) return;
        const std::size_t index = static_cast<std::size_t>(pick(static_cast<int>(in_flight_.size())));
        Delivery d = in_flight_[index];
        in_flight_.erase(in_flight_.begin() + static_cast<std::ptrdiff_t>(index));
        const fs::path target = place(d.from, d.to);
        const int how = pick(100);
        if (how < 12) {
            // Beside the file already there, as a conflict copy.
            write_file(members_[d.to].folder.path() / conflict_name(d.from), d.text);
        } else if (how < 20 && fs::exists(target)) {
            // In its place, the one that was there kept as a conflict copy.
            fs::rename(target, members_[d.to].folder.path() / conflict_name(d.from));
            write_file(target, d.text);
        } else if (how < 30) {
            // Half-written for now, with the sync program's temporary file beside it; the rest later.
            write_file(target, d.text.substr(0, d.text.size() / 2));
            write_file(members_[d.to].folder.path() / (".syncthing." + members_[d.from].own + ".tmp"), d.text.substr(0, 10));
            in_flight_.push_back(d);
        } else {
            write_file(target, d.text);
        }
    }

    // The cloud restores an older version of someone's file on one computer.
    void put_back_old() {
        const int from = pick(3);
        const auto& history = members_[from].history;
        if (history.size() < 2) return;
        const int to = (from + 1 + pick(2)) % 3;
        write_file(place(from, to), history[static_cast<std::size_t>(pick(static_cast<int>(history.size()) - 1))]);
    }

    // Nothing left on its way: each member's current file in every other folder.
    void flush() {
        in_flight_.clear();
        for (int from = 0; from < 3; ++from)
            for (int to = 0; to < 3; ++to) {
                if (to == from) continue;
                write_file(place(from, to), members_[from].published);
                fs::remove(members_[to].folder.path() / (".syncthing." + members_[from].own + ".tmp"));
            }
    }

    std::string items_of(int who) {
        auto q = members_[who].computer->app.db().prepare(
            "SELECT uid, kind, title, status, due_date, completed_at, updated_at FROM deadlines ORDER BY uid");
        std::string all;
        while (q->step().value_or(false)) {
            for (int column = 0; column < 7; ++column) all += q->column_optional_text(column).value_or("∅") + "|";
            all += "\n";
        }
        return all;
    }

    std::mt19937 random_;
    Member members_[3];
    std::string real_ = "2026-03-10T09:00:00";
    int titles_ = 0;
    std::vector<Delivery> in_flight_;
    std::vector<std::string> published_;
    std::vector<std::string> replaced_;
};

}  // namespace

// Random adds, edits, completions and deletions on three computers whose files travel as real
// sync programs carry them. Once nothing is on its way and everyone synced twice, all three
// hold the same items, and each is the version the merge rules make win.
// REMDEX_HOUSEHOLD_SEED=n replays a failing run.
TEST(HouseholdProperty, ThreeMembersAgreeWhateverTheDelivery) {
    std::uint32_t seed = std::random_device()();
    if (const char* given = std::getenv("REMDEX_HOUSEHOLD_SEED"); given && *given)
        seed = static_cast<std::uint32_t>(std::stoul(given));
    const int runs = std::getenv("REMDEX_HOUSEHOLD_SEED") ? 1 : 12;
    for (int run = 0; run < runs && !HasFailure(); ++run) {
        const std::uint32_t this_seed = seed + static_cast<std::uint32_t>(run);
        SCOPED_TRACE("seed " + std::to_string(this_seed) + " (REMDEX_HOUSEHOLD_SEED=" + std::to_string(this_seed) +
                     " replays it)");
        Household3 household(this_seed);
        household.run(200);
        household.settle();
        household.check();
        if (HasFailure()) std::printf("household property failed with seed %u\n", this_seed);
    }
}
