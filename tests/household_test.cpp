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
#include <sstream>

#include "core/db/schema.h"
#include "core/db/settings.h"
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
    if (auto decoded = decode_arguments(*command, args); !decoded) return std::unexpected(decoded.error());
    auto answer = command->handler(*app.state, Args(args));
    if (!answer) return std::unexpected(answer.error());
    return json::parse(answer->dump());
}

// The same, keeping the order of the members.
CommandResult call_ordered(TestApp& app, const std::string& name) {
    return find_command(name)->handler(*app.state, Args(json::object()));
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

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
const std::string id_a = device_id_of("key-a");
const std::string id_b = device_id_of("key-b");

// One computer of the household.
struct Computer {
    Computer(const std::string& name, const std::string& key, const fs::path& shared) : app("2026-03-10T09:00:00") {
        app.platform.set_identity(name, key);
        app.platform.script_folder_choice(shared);
        auto status = call(app, "household_choose");
        EXPECT_TRUE(status) << status.error();
    }
    TestApp app;

    void at_time(const std::string& stamp) { app.clock.set(at(stamp)); }
    json sync() {
        auto result = call(app, "household_sync_now");
        EXPECT_TRUE(result) << result.error();
        return result.value_or(json());
    }
    std::int64_t add(const std::string& title) {
        json input = {{"kind", "k"}, {"title", title}, {"category", "c"}, {"dueDate", "2026-04-01"},
                      {"reminders", {7}}};
        return call(app, "save_deadline", {{"input", input}}).value()["id"];
    }
    void edit(std::int64_t id, const std::string& title) {
        json input = {{"id", id},         {"kind", "k"},         {"title", title},
                      {"category", "c"}, {"dueDate", "2026-04-01"}, {"reminders", {7}}};
        ASSERT_TRUE(call(app, "save_deadline", {{"input", input}}));
    }
    void remove(std::int64_t id) { ASSERT_TRUE(call(app, "delete_deadline", {{"id", id}})); }
    // Title by uid, or "" when absent.
    std::string title_of(const std::string& uid) {
        auto q = app.db().prepare("SELECT title FROM deadlines WHERE uid = ?1");
        q->bind(1, uid);
        return q->step().value_or(false) ? q->column_text(0) : "";
    }
    std::string uid_of(std::int64_t id) {
        auto q = app.db().prepare("SELECT uid FROM deadlines WHERE id = ?1");
        q->bind(1, id);
        return q->step().value_or(false) ? q->column_text(0) : "";
    }
    std::optional<std::string> tombstone(const std::string& uid) {
        auto q = app.db().prepare("SELECT deleted_at FROM tombstones WHERE uid = ?1");
        q->bind(1, uid);
        if (!q->step().value_or(false)) return std::nullopt;
        return q->column_text(0);
    }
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
    ordered_json file;
    file["app"] = app;
    file["version"] = 1;
    file["device"] = "0123456789ab";
    file["deviceName"] = "pc-c";
    file["exportedAt"] = "2026-03-10T08:00:00";
    file["deadlines"] = ordered_json::parse(items.dump());
    file["tombstones"] = ordered_json::parse(tombs.dump());
    file["themes"] = ordered_json::parse(themes);
    return file.dump(2);
}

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
    ASSERT_TRUE(call(app, "household_choose"));
    EXPECT_EQ(file_text(shared.path() / ("remdex-" + id_a + ".json")),
              file_text(fs::path(std::getenv("REMDEX_FIXTURES")) / "household" / "member.json"));
    // The fingerprint: SHA-256 of the compact [deadlines, tombstones, themes] of that file.
    auto written = ordered_json::parse(file_text(shared.path() / ("remdex-" + id_a + ".json")));
    ordered_json three = ordered_json::array({written["deadlines"], written["tombstones"], written["themes"]});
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
        bool survives;
    };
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
        TempFolder shared;
        Computer a("pc-a", "key-a", shared.path()), b("pc-b", "key-b", shared.path());
        const std::string uid = a.uid_of(a.add("Passeport"));
        a.sync();
        b.sync();
        Computer& deleter = c.first_deletes ? a : b;
        Computer& editor = c.first_deletes ? b : a;
        auto local_id = [&](Computer& computer) {
            return computer.count("SELECT id FROM deadlines WHERE uid = '" + uid + "'");
        };

        deleter.at_time(c.deleted_at);
        deleter.remove(local_id(deleter));
        editor.at_time(c.edited_at);
        editor.edit(local_id(editor), "Passeport renouvelé");
        // The deleter reads first, then the editor, then the deleter again.
        deleter.sync();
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
            EXPECT_EQ(editor.tombstone(uid), c.deleted_at);
        }
    }
}

TEST(Household, TombstoneRemovesDocumentsAndRemindersAndKeepsTheLaterDate) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    std::int64_t id = a.add("Carte d'identité");
    const std::string uid = a.uid_of(id);
    ASSERT_TRUE(call(a.app, "add_attachment", {{"id", id}, {"name", "scan"}, {"data", "data:;base64,QUJD"}}));
    ASSERT_TRUE(a.app.db().execute_batch("INSERT INTO notified (deadline_id, due_date, offset_key, sent_at) VALUES (" +
                                         std::to_string(id) + ", '2026-04-01', 7, 'x');"
                                         "INSERT INTO tombstones (uid, deleted_at) VALUES ('dddddddddddd', '2026-03-05T00:00:00');"));
    write_file(shared.path() / "remdex-0123456789ab.json",
               member_file(json::array(), {{{"uid", uid}, {"deletedAt", "2026-03-10T09:30:00"}},
                                           {{"uid", "dddddddddddd"}, {"deletedAt", "2026-03-01T00:00:00"}}}));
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
        json member;  // absent when discarded
        std::optional<std::string> read;
        bool readable = true;
    };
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
        if (!content) continue;
        EXPECT_EQ(content->deadlines[0].renew_from, c.read) << c.member.dump();
        auto written = to_json(content->deadlines[0]);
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
    with_steps["checklist"] = {{{"text", "Un"}, {"done", true}}, {{"text", "Deux"}, {"done", false}}};
    with_steps["amount"] = 12.5;
    with_steps["repeatWeeks"] = 2;
    json empty_steps = item("eeeeeeeeeeee", "Sans étapes");
    empty_steps["checklist"] = json::array();
    write_file(shared.path() / "remdex-0123456789ab.json", member_file({with_steps, empty_steps}));
    EXPECT_EQ(a.sync(), counts(2, 0, 0));
    auto q = a.app.db().prepare(
        "SELECT checklist, created_at, updated_at, reminders, amount, repeat_weeks, photo IS NULL FROM deadlines"
        " WHERE uid = ?1");
    q->bind(1, "ssssssssssss");
    ASSERT_TRUE(q->step().value_or(false));
    EXPECT_EQ(q->column_text(0), R"([{"text":"Un","done":true},{"text":"Deux","done":false}])");
    EXPECT_EQ(q->column_text(1), "2026-03-01T10:00:00");
    EXPECT_EQ(q->column_text(2), "2026-03-01T10:00:00");
    EXPECT_EQ(q->column_text(3), "[7,1]");
    EXPECT_EQ(q->column_double(4), 12.5);
    EXPECT_EQ(q->column_int64(5), 2);
    EXPECT_EQ(q->column_int64(6), 1);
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
    fs::create_symlink(victim, fs::path(own.string() + ".tmp"));
    a.add("Nouveau");
    a.sync();
    EXPECT_EQ(file_text(victim), "précieux");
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
    const fs::path huge = shared.path() / "remdex-000000000002.json";
    write_file(huge, "");
    fs::resize_file(huge, std::uintmax_t{40} << 20);  // sparse: nothing is written to disk
    fs::create_symlink(victim, shared.path() / "remdex-000000000003.json");
    write_file(shared.path() / "remdex-0123456789ab.json", member_file(json::array({item("uuuuuuuuuuuu", "Reçu")})));
    auto syncing = std::async(std::launch::async, [&] { return call(a.app, "household_sync_now"); });
    if (syncing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the sync waits on the FIFO";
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
    write_file(shared.path() / "remdex-0123456789ab.json",
               member_file(json::array({item("abcdefgh\r\nX-INJECTED:1", "Injecté"), item("abcdefgh\u007f", "Effacé"),
                                        short_date}),
                           json::array({{{"uid", "tttttttt\nX"}, {"deletedAt", "2026-03-01T10:00:00"}}})));
    EXPECT_EQ(a.sync(), counts(1, 0, 0));
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM tombstones"), 0);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM deadlines WHERE uid = 'dddddddddddd' AND due_date = '2026-04-01'"
                      " AND end_date = '2026-04-03'"),
              1);
}

TEST(Household, ThemesAreAddedUpToSixty) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    json local = json::array();
    for (int i = 0; i < 58; ++i) local.push_back({{"id", "t" + std::to_string(i)}});
    ASSERT_TRUE(put_setting(a.app.db(), "themes", local.dump()));
    const std::string theirs =
        R"([{"id":"t3","label":"doublon"},{"id":5},{"label":"sans id"},"texte",)"
        R"({"label":"Vacances","id":"n1"},{"id":"n2"},{"id":"n3"}])";
    write_file(shared.path() / "remdex-0123456789ab.json", member_file(json::array(), json::array(), theirs));
    EXPECT_EQ(a.sync(), counts(0, 0, 0));  // themes are not deadlines
    const std::string stored = get_setting(a.app.db(), "themes").value();
    ASSERT_EQ(json::parse(stored).size(), 60u);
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
    EXPECT_EQ(call(a.app, "household_status").value()["lastSync"], "2026-03-10T15:00:00");

    fs::remove(own);  // deleted by hand: written again though the fingerprint did not change
    a.sync();
    ASSERT_TRUE(fs::exists(own));
    EXPECT_NE(file_text(own).find("\"exportedAt\": \"2026-03-10T15:00:00\""), std::string::npos);
    EXPECT_TRUE(fs::exists(own));
    EXPECT_FALSE(fs::exists(own.string() + ".tmp"));
}

TEST(Household, SyncThatChangesSomethingTellsThePage) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    auto events = [&] { return a.app.platform.events().size(); };
    const auto before = events();
    a.sync();
    EXPECT_EQ(events(), before);  // nothing changed, nothing emitted

    write_file(shared.path() / "remdex-0123456789ab.json", member_file(json::array({item("uuuuuuuuuuuu", "Nouveau")})));
    EXPECT_EQ(a.sync(), counts(1, 0, 0));
    auto emitted = a.app.platform.events();
    ASSERT_GT(emitted.size(), before);
    EXPECT_EQ(emitted[before].name, "data-changed");
    EXPECT_EQ(emitted[before].payload.dump(), R"({"added":1,"updated":0,"deleted":0})");

    // The background refresh does the same for a change found by itself.
    write_file(shared.path() / "remdex-0123456789ab.json",
               member_file(json::array({item("uuuuuuuuuuuu", "Modifié", "2026-03-09T00:00:00")})));
    const auto mark = events();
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
    write_file(shared.path() / "remdex-0123456789ab.json",
               member_file(json::array({item("oooooooooooo", "ok"), item("pppppppppppp", "boum")}),
                           {{{"uid", uid}, {"deletedAt", "2026-03-11T00:00:00"}}}));
    auto answer = call(a.app, "household_sync_now");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "refusé par la base");
    EXPECT_EQ(a.title_of(uid), "Local");
    EXPECT_EQ(a.title_of("oooooooooooo"), "");
    EXPECT_FALSE(a.tombstone(uid));
    // The connection is usable afterwards: no transaction left open.
    ASSERT_TRUE(a.app.db().execute_batch("DROP TRIGGER refuse;"));
    EXPECT_EQ(a.sync(), counts(2, 0, 1));
}

TEST(Household, OwnFileThatCannotBeReplacedKeepsTheMerge) {
    TempFolder shared;
    Computer a("pc-a", "key-a", shared.path());
    const fs::path own = shared.path() / ("remdex-" + id_a + ".json");
    fs::remove(own);
    fs::create_directory(own);
    fs::create_directory(own / "inside");  // a non-empty folder cannot be replaced by a file
    write_file(shared.path() / "remdex-0123456789ab.json", member_file(json::array({item("uuuuuuuuuuuu", "Reçu")})));
    auto answer = call(a.app, "household_sync_now");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Écriture impossible dans le dossier du foyer : ")) << answer.error();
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
    for (const char* key : {"household_dir", "household_hash", "household_last_sync", "household_members", "household_files"})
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

    write_file(drive.path() / "ailleurs" / "remdex-0123456789ab.json",
               member_file(json::array({item("uuuuuuuuuuuu", "Plus tard")})));
    EXPECT_EQ(a.sync(), counts(0, 0, 0));
    auto status = call(a.app, "household_status").value();
    EXPECT_EQ(status["folder"], nullptr);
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
        auto db = open_database(data);
        ASSERT_TRUE(db);
        ASSERT_TRUE((*db)->execute_batch(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
            " INSERT INTO deadlines (kind, title, category, due_date, created_at, updated_at, uid, checklist)"
            " SELECT 'k', 'Échéance ' || i, 'c', '2026-04-01', 'x', '2026-01-01T00:00:00', lower(hex(randomblob(16))),"
            " '[{\"text\":\"étape\",\"done\":false}]' FROM n;"));
        ASSERT_TRUE(put_setting(**db, "household_dir", shared.string()));
    }

    std::mt19937 random(12345);
    int whole_files = 0;
    int killed_while_writing = 0;  // a temporary file left behind: the kill hit a write
    for (int round = 0; round < 40; ++round) {
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            HeadlessPlatform platform(root.path() / "root", data);
            platform.set_identity("pc-a", "key-a");
            FixedClock clock(at("2026-03-10T09:00:00"));
            AppState state(Config{}, platform, clock);
            auto db = open_database(data);
            if (!db) _exit(2);
            state.attach_database(std::move(*db));
            for (int i = 0;; ++i) {
                auto guard = state.lock_db();
                if (!guard) _exit(3);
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
        usleep(std::uniform_int_distribution<int>(1000, 300000)(random));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);

        if (fs::exists(own.string() + ".tmp")) ++killed_while_writing;
        if (fs::exists(own)) {
            auto content = parse_household_file(file_text(own));
            ASSERT_TRUE(content) << "round " << round << ": the member file is not whole";
            EXPECT_EQ(content->deadlines.size(), 3000u);
            ++whole_files;
        }
        auto db = open_database(data);
        ASSERT_TRUE(db) << db.error();
        auto check = (*db)->prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check->step().value_or(false));
        EXPECT_EQ(check->column_text(0), "ok") << "round " << round;
    }
    EXPECT_EQ(whole_files, 40);
    std::printf("%d of 40 kills hit a write of the member file\n", killed_while_writing);
}
