// Two devbridges with two identities act as two computers of one household sharing a folder.

#include <gtest/gtest.h>

#ifdef REMDEX_DEVBRIDGE_BIN

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/test_support.h"

namespace {

using json = nlohmann::json;

// One running devbridge process. The device name and machine key passed at start give it its
// identity, and each call goes over HTTP with the token of that process.
class Devbridge {
public:
    Devbridge(const std::filesystem::path& data, const std::string& name, const std::string& key)
        : process_(REMDEX_DEVBRIDGE_BIN, data, {"--device-name", name, "--machine-key", key}) {}

    json post(const std::string& path, const json& body) const {
        httplib::Client client("127.0.0.1", process_.port());
        client.set_read_timeout(30, 0);
        auto res = client.Post(path.c_str(), {{"X-Remdex-Token", process_.token()}}, body.dump(), "application/json");
        if (!res) throw std::runtime_error("no answer to " + path);
        // The HTTP status is not looked at: an error answer comes back as JSON with "error", and a
        // missing answer throws.
        return json::parse(res->body);
    }
    json invoke(const std::string& cmd, const json& args = json::object()) const {
        return post("/invoke", {{"cmd", cmd}, {"args", args}});
    }
    // The command's result; fails the test on an error answer.
    json ok(const std::string& cmd, const json& args = json::object()) const {
        // EXPECT lets the test go on after an error answer; the caller then receives a null value.
        json answer = invoke(cmd, args);
        EXPECT_TRUE(answer.contains("ok")) << cmd << ": " << answer.dump();
        return answer.value("ok", json());
    }
    // Titles of the deadlines, as the page sees them.
    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        // The snapshot is kept in a variable because the loop walks a reference into it, which
        // must outlive the loop.
        const json snapshot = ok("get_snapshot");
        for (const auto& d : snapshot["deadlines"]) result.push_back(d["title"]);
        return result;
    }

private:
    remdex::testing::DevbridgeProcess process_;
};

// Without an id the save creates a deadline; with one it changes that row of the computer called.
json input(const std::string& title, std::optional<std::int64_t> id = {}) {
    json i = {{"kind", "k"}, {"title", title}, {"category", "c"}, {"dueDate", "2026-04-01"}, {"reminders", {7}}};
    if (id) i["id"] = *id;
    return i;
}

}  // namespace

TEST(HouseholdDevbridge, TwoComputersShareOneFolder) {
    remdex::testing::TempFolder shared, data_a, data_b;
    Devbridge a(data_a.path(), "pc-a", "key-a");
    Devbridge b(data_b.path(), "pc-b", "key-b");

    // A null path plays a user who closes the folder chooser, hence CANCELLED.
    EXPECT_EQ(a.post("/test/folder-choice", {{"path", nullptr}}).contains("ok"), true);
    EXPECT_EQ(a.invoke("household_choose")["error"], "CANCELLED");

    for (const Devbridge* computer : {&a, &b}) {
        computer->post("/test/folder-choice", {{"path", shared.path().string()}});
        EXPECT_EQ(computer->ok("household_choose")["folder"], shared.path().string());
    }
    // The names follow from the machine keys: 12 hexadecimal digits of a SHA-256 over the
    // application id, ".foyer:" and the key. Changing "key-a" or "key-b" changes them.
    EXPECT_TRUE(std::filesystem::exists(shared.path() / "remdex-71e84dd94eed.json"));
    EXPECT_TRUE(std::filesystem::exists(shared.path() / "remdex-04e99dfa2077.json"));

    std::int64_t on_a = a.ok("save_deadline", {{"input", input("Contrôle technique")}})["id"];
    // A has to sync first: its file must hold the deadline before B reads the folder.
    a.ok("household_sync_now");
    b.ok("household_sync_now");
    EXPECT_EQ(b.titles(), std::vector<std::string>{"Contrôle technique"});
    EXPECT_EQ(b.ok("household_status")["members"], json{"pc-a"});

    // A later edit on B reaches A.
    b.post("/test/clock", {{"now", "2026-03-10T10:00:00"}});
    // Row ids belong to one database, so B's is looked up in B's own snapshot and on_a is not
    // reused.
    std::int64_t on_b = b.ok("get_snapshot")["deadlines"][0]["id"];
    b.ok("save_deadline", {{"input", input("Contrôle technique (fait chez Léon)", on_b)}});
    b.ok("household_sync_now");
    a.ok("household_sync_now");
    EXPECT_EQ(a.titles(), std::vector<std::string>{"Contrôle technique (fait chez Léon)"});

    // A deletion on A, later still, reaches B.
    a.post("/test/clock", {{"now", "2026-03-10T11:00:00"}});
    // Stamped 11:00, the deletion is later than the 10:00 edit; an earlier one would lose and the
    // deadline would come back.
    a.ok("delete_deadline", {{"id", on_a}});
    a.ok("household_sync_now");
    b.ok("household_sync_now");
    EXPECT_TRUE(b.titles().empty());

    // Leaving removes A's file; B's stays.
    EXPECT_EQ(a.ok("household_leave")["folder"], nullptr);
    EXPECT_FALSE(std::filesystem::exists(shared.path() / "remdex-71e84dd94eed.json"));
    EXPECT_TRUE(std::filesystem::exists(shared.path() / "remdex-04e99dfa2077.json"));
}

#else

// Keeps a visible skipped test in builds that lack the program.
TEST(HouseholdDevbridge, NeedsTheDevbridge) { GTEST_SKIP() << "built without REMDEX_DEVBRIDGE_BIN"; }

#endif
