// The snapshot the interface loads, and set_setting.

#include <gtest/gtest.h>

#include "core/db/records.h"
#include "core/db/settings.h"
#include "core/db/snapshot_commands.h"
#include "core/lib/commands.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::TestApp;

namespace {

void insert_deadline(Database& db, const std::string& title, const std::string& due, const std::string& status,
                     const char* uid = "u") {
    auto q = db.prepare(
        "INSERT INTO deadlines (kind, title, category, due_date, status, created_at, updated_at, uid)"
        " VALUES ('autre', ?1, 'divers', ?2, ?3, '2026-01-01T08:00:00', '2026-01-01T08:00:00', ?4)");
    q->bind(1, title).bind(2, due).bind(3, status);
    if (uid) q->bind(4, title + uid); else q->bind(4, std::nullopt);
    ASSERT_TRUE(q->run());
}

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
    for (auto& [k, v] : snapshot.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"deadlines", "history", "settings", "today", "platform"}));
    EXPECT_EQ(snapshot["today"], "2026-03-10");
    EXPECT_EQ(snapshot["platform"], "linux");
    EXPECT_EQ(snapshot["deadlines"][0].dump(),
              R"({"id":1,"kind":"autre","title":"Assurance","category":"divers","dueDate":"2026-04-01",)"
              R"("dueTime":null,"startDate":null,"recurrenceMonths":null,"reminders":[30,7,1,0],"hint":null,)"
              R"("notes":null,"amount":null,"hasPhoto":false,"uid":"Assuranceu","checklist":[],"attachments":0,)"
              R"("status":"active","completedAt":null,"createdAt":"2026-01-01T08:00:00",)"
              R"("updatedAt":"2026-01-01T08:00:00","endDate":null,"theme":null,"repeatWeeks":null})");
}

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
    ASSERT_TRUE(db.execute_batch(
        "UPDATE deadlines SET reminders = 'garbage', amount = 42, checklist = '[{\"text\":\"Appeler\"}]';"
        "INSERT INTO attachments (deadline_id, name, mime, data, size, created_at) VALUES"
        " (1, 'a.pdf', 'application/pdf', x'00', 1, '2026-01-01T08:00:00'),"
        " (1, 'b.pdf', 'application/pdf', x'00', 1, '2026-01-01T08:00:00'),"
        " (1, 'c.pdf', 'application/pdf', x'00', 1, '2026-01-01T08:00:00');"));
    auto d = snapshot_json(app)["deadlines"][0];
    EXPECT_EQ(d["uid"], "");
    EXPECT_EQ(d["reminders"].dump(), "[30,7,1,0]");
    EXPECT_EQ(d["amount"].dump(), "42.0");
    EXPECT_EQ(d["checklist"].dump(), R"([{"text":"Appeler","done":false}])");
    EXPECT_EQ(d["attachments"], 3);
    EXPECT_EQ(d["hasPhoto"], false);
}

TEST(Snapshot, HistoryKeepsTheLatest200NewestFirst) {
    TestApp app;
    Database& db = app.db();
    auto insert = db.prepare(
        "INSERT INTO history (deadline_id, kind, title, category, due_date, done_at) VALUES (?1, 'k', ?2, 'c', "
        "'2026-01-01', ?3)");
    for (int i = 0; i < 250; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-01-01T%02d:%02d:00", i / 60, i % 60);
        insert->reset();
        insert->bind(1, std::int64_t{i % 3 == 0 ? 0 : i}).bind(2, "t" + std::to_string(i)).bind(3, stamp);
        if (i % 3 == 0) insert->bind(1, std::nullopt);
        ASSERT_TRUE(insert->run());
    }
    auto history = snapshot_json(app)["history"];
    ASSERT_EQ(history.size(), 200u);
    EXPECT_EQ(history[0]["title"], "t249");
    EXPECT_EQ(history[199]["title"], "t50");
    EXPECT_EQ(history[1].dump(), R"({"id":249,"deadlineId":248,"kind":"k","title":"t248","category":"c",)"
                                 R"("dueDate":"2026-01-01","doneAt":"2026-01-01T04:08:00"})");
    EXPECT_TRUE(history[0]["deadlineId"].is_null());
}

TEST(SetSetting, StoresAnyKeyAndTheSnapshotShowsIt) {
    TestApp app;
    auto set = find_command("set_setting");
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
