// The devbridge seen from outside: started as a process, spoken to over HTTP.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/test_support.h"

namespace {

// A running devbridge on a temporary data folder; killed at the end of the test.
class Devbridge {
public:
    // The process is a member and lives as long as this object. The tests declare their folders
    // before the bridge, so by reverse destruction the process goes first and the folders after
    // it.
    explicit Devbridge(const std::filesystem::path& data, std::vector<std::string> extra = {})
        : process_(REMDEX_DEVBRIDGE_BIN, data, std::move(extra)) {}
    // Every call makes a new client, so a thread can take its own and share no connection with the
    // test.
    httplib::Client client() const { return httplib::Client("127.0.0.1", process_.port()); }
    const std::string& token() const { return process_.token(); }
    int port() const { return process_.port(); }

    // Returns the whole reply, so the test itself looks for "ok" or "error": a command that fails
    // is still answered with status 200. A missing reply or another status throws, which fails the
    // test at once.
    nlohmann::json invoke(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) const {
        auto res = client().Post("/invoke", {{"X-Remdex-Token", process_.token()}},
                                 nlohmann::json{{"cmd", cmd}, {"args", args}}.dump(), "application/json");
        if (!res || res->status != 200) throw std::runtime_error("invoke failed");
        return nlohmann::json::parse(res->body);
    }
    // Unlike invoke, this does not look at the status, so a test can read the error in the body of
    // a refused request. Only the absence of a reply is turned into an exception here.
    nlohmann::json post(const std::string& path, const nlohmann::json& body = nlohmann::json::object()) const {
        auto res = client().Post(path.c_str(), {{"X-Remdex-Token", process_.token()}}, body.dump(), "application/json");
        if (!res) throw std::runtime_error("post failed");
        return nlohmann::json::parse(res->body);
    }

private:
    remdex::testing::DevbridgeProcess process_;
};

}  // namespace

TEST(Devbridge, AnswersCommandsWithOkOrError) {
    remdex::testing::TempFolder data;
    Devbridge bridge(data.path());
    auto snapshot = bridge.invoke("get_snapshot");
    ASSERT_TRUE(snapshot.contains("ok")) << snapshot.dump();
    // No clock has been set yet: the devbridge starts on a fixed day, so the expected dates do not
    // depend on when the test runs.
    EXPECT_EQ(snapshot["ok"]["today"], "2026-03-10");
    // Settings travel as text, so the hour is "9" and not the number 9.
    EXPECT_EQ(snapshot["ok"]["settings"]["notify_hour"], "9");
    // A command without a result answers with a null "ok". The extra parentheses keep the commas
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ(bridge.invoke("set_setting", {{"key", "user_name"}, {"value", "Léa"}}), (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(bridge.invoke("get_snapshot")["ok"]["settings"]["user_name"], "Léa");
    // 1.5 is a number but not an integer. It is refused rather than rounded, and the message names
    // both the argument and the command.
    EXPECT_EQ(bridge.invoke("complete_deadline", {{"id", 1.5}})["error"],
              "Argument invalide `id` pour la commande `complete_deadline` : un entier est attendu");
    EXPECT_EQ(bridge.invoke("nope")["error"], "Commande inconnue : nope");
    EXPECT_EQ(bridge.invoke("app_info")["ok"]["version"], "1.3.0");
    EXPECT_TRUE(std::filesystem::exists(data.path() / "remdex.db"));
}

TEST(Devbridge, RefusesCallsWithoutTheToken) {
    remdex::testing::TempFolder data;
    Devbridge bridge(data.path());
    auto cli = bridge.client();
    for (const char* token : {"", "00000000000000000000000000000000"}) {
        auto res = cli.Post("/invoke", {{"X-Remdex-Token", token}}, R"({"cmd":"get_snapshot"})", "application/json");
        // Without a reply there is no status to read, so the test stops here instead of following
        // an empty result.
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
    }
    // This request carries no token at all, neither in a header nor in the query.
    auto platform = cli.Get("/test/platform");
    ASSERT_TRUE(platform);
    EXPECT_EQ(platform->status, 403);
}

TEST(Devbridge, StreamsEventsAndControlsTheClock) {
    remdex::testing::TempFolder data;
    Devbridge bridge(data.path());
    std::string received;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        auto cli = bridge.client();
        // Ends the request when nothing arrives for ten seconds, so a missing event becomes a
        // failed expectation and not a join that waits on.
        cli.set_read_timeout(10, 0);
        cli.Get(("/events?token=" + bridge.token()).c_str(), [&](const char* data, size_t size) {
            // A chunk can cut an event anywhere, so the name is looked for in everything received
            // so far. Returning false is what ends the stream from this side.
            received.append(data, size);
            return !stop && received.find("alerts-updated") == std::string::npos;
        });
    });
    // Give the stream a moment to subscribe, then cause an event.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(bridge.post("/test/alert-loop").contains("ok"));
    // The reader fills the text without a lock, so it may be read only after the join.
    reader.join();
    EXPECT_NE(received.find("event: alerts-updated\ndata: {"), std::string::npos) << received;

    EXPECT_EQ(bridge.post("/test/clock", {{"now", "2026-07-01T20:15:00"}})["ok"], "2026-07-01T20:15:00");
    // The day follows the clock just set, which shows that the commands take their date from it
    // and not from the system.
    EXPECT_EQ(bridge.invoke("get_snapshot")["ok"]["today"], "2026-07-01");
    // The token goes in the query here; this address takes it without the header that the commands
    // use.
    auto recorded = nlohmann::json::parse(bridge.client().Get(("/test/platform?token=" + bridge.token()).c_str())->body);
    EXPECT_EQ(recorded["window"]["visible"], true);
    EXPECT_EQ(recorded["autostart"], true);
}

TEST(Devbridge, ServesTheInterfaceWithTheBridgeScript) {
    remdex::testing::TempFolder data;
    remdex::testing::TempFolder ui;
    { std::ofstream(ui.path() / "index.html") << "<!doctype html><html><head><title>x</title></head><body></body></html>"; }
    std::filesystem::create_directories(ui.path() / "assets");
    { std::ofstream(ui.path() / "assets" / "app.js") << "console.log(1)"; }
    { std::ofstream(data.path() / "secret.txt") << "not for the page"; }
    // The interface comes from its own folder, while secret.txt lies in the data folder, which the
    // page has no reason to reach.
    Devbridge bridge(data.path(), {"--ui", ui.path().string()});
    auto cli = bridge.client();
    auto index = cli.Get("/agenda");  // history routing: unknown paths are the page
    ASSERT_TRUE(index);
    // The script tag comes first in the head, so the bridge is defined before any script of the
    // page runs.
    EXPECT_NE(index->body.find("<head><script src=\"/__remdex_bridge.js\"></script>"), std::string::npos);
    auto script = cli.Get("/assets/app.js");
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(script->body, "console.log(1)");
    EXPECT_NE(cli.Get("/__remdex_bridge.js")->body.find("window.__REMDEX__"), std::string::npos);
    // The path climbs out of the interface folder towards the data folder. Only the body is
    // checked, so either an error or the ordinary page would do as an answer.
    auto escape = cli.Get("/../" + data.path().filename().string() + "/secret.txt");
    EXPECT_EQ(escape->body.find("not for the page"), std::string::npos);
}

TEST(Devbridge, SaveCompleteAndReloadAsThePageDoes) {
    remdex::testing::TempFolder data;
    Devbridge bridge(data.path());
    // In these nested braces a list of pairs that each start with a string becomes an object, and
    // other lists become arrays. The checklist is therefore an array holding one object.
    auto saved = bridge.invoke("save_deadline", {{"input",
                                                  {{"kind", "controle-technique"},
                                                   {"title", "  Contrôle technique  "},
                                                   {"category", "vehicule"},
                                                   {"dueDate", "2026-04-15"},
                                                   {"recurrenceMonths", 12},
                                                   {"reminders", {30, 7, 1, 0}},
                                                   {"checklist", {{{"text", "Prendre rendez-vous"}, {"done", true}}}}}}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    // The spaces around the title are cut before it is stored.
    EXPECT_EQ(saved["ok"]["title"], "Contrôle technique");
    std::int64_t id = saved["ok"]["id"];

    auto completed = bridge.invoke("complete_deadline", {{"id", id}});
    ASSERT_TRUE(completed.contains("ok")) << completed.dump();
    // The twelve months count from the due date, 2026-04-15, and not from the day of completion,
    // 2026-03-10, which would have given 2027-03-10.
    EXPECT_EQ(completed["ok"]["dueDate"], "2027-04-15");
    // A recurring deadline moves on to its next round and stays active instead of ending.
    EXPECT_EQ(completed["ok"]["status"], "active");

    auto snapshot = bridge.invoke("get_snapshot")["ok"];
    ASSERT_EQ(snapshot["deadlines"].size(), 1u);
    EXPECT_EQ(snapshot["deadlines"][0]["dueDate"], "2027-04-15");
    // The item was saved as done; the new round starts with it unticked.
    EXPECT_EQ(snapshot["deadlines"][0]["checklist"][0]["done"], false);
    ASSERT_EQ(snapshot["history"].size(), 1u);
    // The history keeps the due date of the round that was completed, not the new one.
    EXPECT_EQ(snapshot["history"][0]["dueDate"], "2026-04-15");
    // The time of completion comes from the devbridge's own clock, which nobody has moved in this
    // test.
    EXPECT_EQ(snapshot["history"][0]["doneAt"], "2026-03-10T09:00:00");
    EXPECT_EQ(bridge.invoke("complete_deadline", {{"id", 999}})["error"], "Échéance introuvable");
}

// A notification's button pressed from outside, as the window runs it on ActionInvoked.
TEST(Devbridge, RunsANotificationActionAsTheWindowDoes) {
    remdex::testing::TempFolder data;
    Devbridge bridge(data.path());
    auto saved = bridge.invoke("save_deadline", {{"input",
                                                  {{"kind", "autre"},
                                                   {"title", "Vignette"},
                                                   {"category", "autre"},
                                                   {"dueDate", "2026-03-11"},
                                                   {"reminders", {1}}}}});
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    // The keys of the actions are text, the action's name and the id joined by a colon, so the id
    // is needed as text.
    const std::string id = std::to_string(saved["ok"]["id"].get<std::int64_t>());
    // Reads all notifications recorded since the start, so the expectations below are running
    // totals and not what the last step added.
    auto bodies = [&] {
        auto recorded = nlohmann::json::parse(bridge.client().Get(("/test/platform?token=" + bridge.token()).c_str())->body);
        std::vector<std::string> texts;
        for (const auto& n : recorded["notifications"]) texts.push_back(n["body"]);
        return texts;
    };
    ASSERT_TRUE(bridge.post("/test/alert-loop").contains("ok"));
    // The deadline is due on 2026-03-11 and the clock stands on the day before, so the reminder
    // one day ahead is due now.
    EXPECT_EQ(bodies(), std::vector<std::string>{"C'est demain"});

    // "Plus tard": tomorrow's reminder comes although its offset was already sent.
    EXPECT_EQ(bridge.post("/test/notification-action", {{"key", "snooze:" + id}}), (nlohmann::json{{"ok", nullptr}}));
    bridge.post("/test/clock", {{"now", "2026-03-11T08:59:00"}});
    bridge.post("/test/alert-loop");
    // One minute before the notification hour, 9, the loop sends nothing more and the total stays
    // at one.
    EXPECT_EQ(bodies().size(), 1u);
    bridge.post("/test/clock", {{"now", "2026-03-11T09:00:00"}});
    bridge.post("/test/alert-loop");
    // The only reminder offset is 1 and it was already used, so the second text comes from the
    // postponement. It is worded for the new day, on which the deadline falls due.
    EXPECT_EQ(bodies(), (std::vector<std::string>{"C'est demain", "C'est aujourd'hui"}));

    // "C’est fait" completes it; a key the core never made, or no key, changes nothing.
    EXPECT_EQ(bridge.post("/test/notification-action", {{"key", "delete:" + id}}), (nlohmann::json{{"ok", nullptr}}));
    // The unknown action was answered with "ok" like a known one, so only the state can show that
    // nothing was completed.
    EXPECT_EQ(bridge.invoke("get_snapshot")["ok"]["history"].size(), 0u);
    // A key that is not text is an error in the request itself, unlike a text that names no known
    // action.
    EXPECT_TRUE(bridge.post("/test/notification-action", {{"key", 3}}).contains("error"));
    EXPECT_TRUE(bridge.post("/test/notification-action", {{"key", "complete:" + id}}).contains("ok"));
    auto snapshot = bridge.invoke("get_snapshot")["ok"];
    ASSERT_EQ(snapshot["history"].size(), 1u);
    // Without a recurrence there is no next round: the deadline stays in the list and its status
    // becomes done.
    EXPECT_EQ(snapshot["deadlines"][0]["status"], "done");
}
