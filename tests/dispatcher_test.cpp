// Argument decoding and dispatch: what reaches a handler and what is refused before it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>

#include "core/app/app_info.h"
#include "core/lib/executable.h"

#include "core/lib/commands.h"
#include "core/app/dispatcher.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::TestApp;

TEST(CommandTable, NamesAreUniqueAndComplete) {
    std::set<std::string_view> names;
    for (const auto& c : command_table()) EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_EQ(names.size(), 47u);
    for (auto worker : {"test_notification", "notification_permission", "check_update", "install_update",
                        "calendar_enable", "calendar_disable", "shared_feed_create", "shared_feed_update",
                        "shared_feed_delete", "household_choose", "ocr_image", "open_notification_settings",
                        "export_backup", "import_backup_file", "backup_choose", "calendar_subscribe",
                        "calendar_import", "calendar_refresh", "calendar_occurrences"})
        EXPECT_EQ(find_command(worker)->runs_on, RunsOn::worker) << worker;
    EXPECT_EQ(find_command("get_snapshot")->runs_on, RunsOn::main);
    EXPECT_EQ(find_command("Get_Snapshot"), nullptr);  // names match exactly
}

// Each case goes through `decode_arguments` alone: no handler runs, so no app or database is
// needed. Refusals are compared as whole strings, so the command and argument names inside the
// message count too.
TEST(DecodeArguments, RefusesWhatIsMissingOrOfTheWrongType) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;  // nullptr: accepted
    };
    // The accepted extremes are the bounds of a signed 64-bit integer; 9223372036854775808 is one
    // past the top. `2.0` is refused although its value is whole, because JSON reads it as a
    // floating-point number. `null` counts as an object without keys, so it yields "manquant",
    // while an array is refused as a whole. Unknown keys such as `extra` are ignored.
    const Case cases[] = {
        {"complete_deadline", R"({"id": 3})", nullptr},
        {"complete_deadline", R"({"id": -9223372036854775808})", nullptr},
        {"complete_deadline", R"({"id": 9223372036854775807})", nullptr},
        {"complete_deadline", R"({"id": 1.5})", "Argument invalide `id` pour la commande `complete_deadline` : un entier est attendu"},
        {"complete_deadline", R"({"id": 2.0})", "Argument invalide `id` pour la commande `complete_deadline` : un entier est attendu"},
        {"complete_deadline", R"({"id": 9223372036854775808})", "Argument invalide `id` pour la commande `complete_deadline` : un entier est attendu"},
        {"complete_deadline", R"({"id": "3"})", "Argument invalide `id` pour la commande `complete_deadline` : un entier est attendu"},
        {"complete_deadline", R"({})", "Argument manquant `id` pour la commande `complete_deadline`"},
        {"complete_deadline", R"(null)", "Argument manquant `id` pour la commande `complete_deadline`"},
        {"complete_deadline", R"([1])", "Arguments invalides pour la commande `complete_deadline` : un objet est attendu"},
        {"set_checklist", R"({"id": 1})", "Argument manquant `steps` pour la commande `set_checklist`"},
        {"set_checklist", R"({"steps": []})", "Argument manquant `id` pour la commande `set_checklist`"},
        {"set_checklist", R"({"id": 1, "steps": {}})", "Argument invalide `steps` pour la commande `set_checklist` : une liste est attendue"},
        {"set_checklist", R"({"id": 1, "steps": [{"done": true}]})", "Argument invalide `steps` pour la commande `set_checklist` : chaque étape doit avoir un texte `text`"},
        {"set_checklist", R"({"id": 1, "steps": [{"text": "a"}, {"text": "b", "done": false}]})", nullptr},
        {"set_setting", R"({"key": "lang"})", "Argument manquant `value` pour la commande `set_setting`"},
        {"set_setting", R"({"key": "lang", "value": 1})", "Argument invalide `value` pour la commande `set_setting` : un texte est attendu"},
        {"add_attachment", R"({"id": 1, "name": "a.pdf", "data": "data:,"})", nullptr},
        {"get_snapshot", R"({"extra": true})", nullptr},
    };
    for (const auto& c : cases) {
        auto decoded = decode_arguments(*find_command(c.command), nlohmann::json::parse(c.args));
        // The result holds either a value or an error, so each branch first checks which one it
        // has. The text streamed after a gtest check is evaluated only when that check fails,
        // which is why `decoded.error()` may stand in the accepting branch.
        if (c.error) {
            ASSERT_FALSE(decoded) << c.command << " " << c.args;
            EXPECT_EQ(decoded.error(), c.error);
        } else {
            EXPECT_TRUE(decoded) << c.command << " " << c.args << ": " << decoded.error();
        }
    }
}

// Both refusals are counted straight after the calls, so `dispatch` has to hand them to the
// callback before it returns. The snapshot then shows that the refused `set_setting` left no
// trace.
TEST(Dispatch, UnknownNameAndBadArgumentsRunNothing) {
    TestApp app;
    WorkerPool workers(1);
    std::vector<CommandResult> answers;
    // The vector is filled without a lock, which works because these answers arrive on the calling
    // thread.
    auto collect = [&](const CommandResult& r) { answers.push_back(r); };
    dispatch(*app.state, workers, "drop_everything", {}, collect);
    dispatch(*app.state, workers, "set_setting", {{"key", "lang"}, {"value", 1.5}}, collect);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].error(), "Commande inconnue : drop_everything");
    EXPECT_FALSE(answers[1]);
    dispatch(*app.state, workers, "get_snapshot", {}, collect);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE((*answers[2])["settings"].contains("lang"));  // nothing was stored
}

TEST(Dispatch, MainCommandsAnswerInlineWorkerCommandsOnTheirThread) {
    TestApp app;
    WorkerPool workers(1);
    auto caller = std::this_thread::get_id();
    // A default-constructed id stands for no thread. If the first callback had not run by the time
    // `dispatch` returns, `main_answer` would differ from `caller` and the check would fail.
    std::thread::id main_answer, worker_answer;
    dispatch(*app.state, workers, "app_info", {}, [&](const CommandResult& r) {
        main_answer = std::this_thread::get_id();
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)["version"], "1.3.0");
        EXPECT_EQ((*r)["installKind"], "portable");
    });
    EXPECT_EQ(main_answer, caller);
    // `worker_answer` is written on another thread. Setting the promise after that write, and
    // waiting for it before the read, orders the two; without the wait the comparison could pass
    // on an id that was not yet filled in.
    std::promise<void> done;
    dispatch(*app.state, workers, "notification_permission", {}, [&](const CommandResult&) {
        worker_answer = std::this_thread::get_id();
        done.set_value();
    });
    done.get_future().wait();
    EXPECT_NE(worker_answer, caller);
}

TEST(Dispatch, ThrowingHandlerBecomesAnErrorAndPoisonsAHeldLock) {
    // A handler that throws while holding the lock: the call answers the text, the lock stays unusable.
    TestApp app;
    // `guard` is a named local, so the lock is still held when the exception leaves the handler.
    // That is the condition under test: with a temporary, the lock would already be free at the
    // throw.
    static const Command throwing{"boom", {}, RunsOn::main, nullptr, [](AppState& state, const Args&) -> CommandResult {
                                      auto guard = state.lock_db();
                                      throw std::runtime_error("disque plein");
                                  }};
    // `throwing` is not in the command table, so it goes to `run_command` directly instead of
    // through `dispatch`, which looks commands up by name.
    auto result = run_command(*app.state, throwing, nlohmann::json::object());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "disque plein");
    auto snapshot = run_command(*app.state, *find_command("get_snapshot"), nlohmann::json::object());
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), "Base de données indisponible");
}

// The executable itself is not created: the answer depends on a file named `uninstall` beside the
// given path. It changes from one call to the next, so it cannot be remembered from the first.
TEST(AppInfo, InstallKindFollowsTheUninstallFile) {
    remdex::testing::TempFolder folder;
    auto exe = folder.path() / "remdex";
    EXPECT_EQ(install_kind(exe), "portable");
    { std::ofstream(folder.path() / "uninstall") << "#!/bin/sh\n"; }
    EXPECT_EQ(install_kind(exe), "installer");
}

TEST(AppInfo, NamesTheServerThisComputerAndItsPlatform) {
    TestApp app;
    app.platform.set_identity("pc-a", "key-a");
    // Runs the command afresh on each call, so later checks see changes to the environment and the
    // identity. After a failure it gives an empty object, where a missing key reads as null and
    // the comparison fails without a crash.
    auto info = [&] {
        auto answer = run_command(*app.state, *find_command("app_info"), nlohmann::json::object());
        EXPECT_TRUE(answer) << answer.error();
        return answer.value_or(nlohmann::ordered_json::object());
    };

    // The page posts feedback to serverUrl: the build's server unless the environment names another,
    // always without a trailing slash (the page appends "/api/…").
    const char* before = std::getenv("REMDEX_SERVER_URL");
    // Copied into a string because the pointer from `getenv` may no longer hold the old value once
    // `setenv` has run.
    std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    struct Case {
        // `nullopt` unsets the variable, whereas an empty string sets it to nothing; both must
        // lead to the built-in address.
        std::optional<std::string> env;
        std::string expected;
    };
    std::string built = REMDEX_DEFAULT_SERVER_URL;
    while (!built.empty() && built.back() == '/') built.pop_back();
    const Case cases[] = {
        {std::nullopt, built},
        {"", built},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
        {"http://127.0.0.1:8123//", "http://127.0.0.1:8123"},
    };
    for (const auto& c : cases) {
        if (c.env) ::setenv("REMDEX_SERVER_URL", c.env->c_str(), 1);
        else ::unsetenv("REMDEX_SERVER_URL");
        EXPECT_EQ(info()["serverUrl"], c.expected) << (c.env ? *c.env : "(unset)");
    }
    // Puts the variable back for later tests in the same process. The loop above uses only EXPECT
    // checks, so a failing case does not skip this.
    if (kept) ::setenv("REMDEX_SERVER_URL", kept->c_str(), 1);
    else ::unsetenv("REMDEX_SERVER_URL");

    EXPECT_EQ(info()["platform"], "linux");

    // deviceId is the name this computer goes by in a household folder, never the machine key itself.
    std::string id = info()["deviceId"];
    // Twelve lowercase hexadecimal digits; `find_first_not_of` gives `npos` when no other
    // character occurs.
    EXPECT_EQ(id.size(), 12u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(info()["deviceId"], id) << "stable from one call to the next";
    remdex::testing::TempFolder shared;
    // The folder choice is scripted before `household_choose` runs. The file it leaves there must
    // carry the same id that `app_info` reports.
    app.platform.script_folder_choice(shared.path());
    auto joined = run_command(*app.state, *find_command("household_choose"), nlohmann::json::object());
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_TRUE(std::filesystem::exists(shared.path() / ("remdex-" + id + ".json")));
    app.platform.set_identity("pc-b", "key-b");
    EXPECT_NE(info()["deviceId"], id) << "another machine key, another computer";
}
