// The start-up hook: database, first-run settings, window, tray, background threads.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/db/schema.h"
#include "core/db/settings.h"
#include "core/i18n/language.h"
#include "core/app/startup.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::TempFolder;

namespace {

// One user profile: the folder, platform and clock that outlive an AppState, so a test can start
// the program twice on the same data. The folder stays the first member, since platform builds its
// paths from it.
struct Machine {
    TempFolder folder;
    HeadlessPlatform platform{folder.path(), folder.path() / "data"};
    FixedClock clock{remdex::testing::at("2026-03-10T09:00:00")};
};

// Holds the lock for this one read. An empty optional means the key has no row, which tells "not
// stored" from a stored empty value.
std::optional<std::string> stored(AppState& state, const std::string& key) {
    auto guard = state.lock_db();
    return get_setting(guard->db(), key);
}

}  // namespace

TEST(Startup, FirstStartOnAFreshProfile) {
    Machine m;
    AppState state(Config{}, m.platform, m.clock);
    auto threads = run_startup(state, {.arguments = {}, .start_threads = false});
    ASSERT_TRUE(threads) << threads.error();
    EXPECT_TRUE(std::filesystem::exists(m.folder.path() / "data" / "remdex.db"));
    EXPECT_EQ(stored(state, "autostart_initialized"), "1");
    EXPECT_EQ(stored(state, "notifications"), "1");
    EXPECT_EQ(stored(state, "notify_hour"), "9");
    // Start-up writes defaults for the other settings above but leaves the language unset until
    // somebody chooses one.
    EXPECT_FALSE(stored(state, "lang"));
    EXPECT_TRUE(m.platform.autostart_enabled());
    EXPECT_EQ(m.platform.window_visible(), true);
    EXPECT_EQ(m.platform.recorded()["tray"]["created"], true);
}

TEST(Startup, LaterStartsKeepTheUsersChoices) {
    Machine m;
    {
        // The first state lives only in this block. The guard, declared after it, is released
        // before the state goes, and both are gone when the second state opens the same database
        // file.
        AppState first(Config{}, m.platform, m.clock);
        ASSERT_TRUE(run_startup(first, {.arguments = {}, .start_threads = false}));
        auto guard = first.lock_db();
        ASSERT_TRUE(put_setting(guard->db(), "notify_hour", "18"));
        ASSERT_TRUE(put_setting(guard->db(), "lang", "nl"));
    }
    ASSERT_TRUE(m.platform.autostart_disable());  // the user switched start at login off
    AppState second(Config{}, m.platform, m.clock);
    ASSERT_TRUE(run_startup(second, {.arguments = {"--hidden"}, .start_threads = false}));
    // The first start enabled start at login; a later one must not enable it again over the user's
    // choice.
    EXPECT_FALSE(m.platform.autostart_enabled());
    EXPECT_EQ(stored(second, "notify_hour"), "18");
    EXPECT_EQ(current_language(), Language::nl);
    // The language belongs to the process, not to a state, so the Dutch loaded by the second start
    // would leak into the tests that follow.
    set_language("fr");
}

TEST(Startup, HiddenLeavesTheWindowAlone) {
    // The flag counts at any position but only as a whole argument: "--hidden" after "--other"
    // hides the window, "--hidden=1" does not.
    for (auto [args, shown] : {std::pair{std::vector<std::string>{"--hidden"}, false},
                               {std::vector<std::string>{"--other", "--hidden"}, false},
                               {std::vector<std::string>{"--hidden=1"}, true},
                               {std::vector<std::string>{}, true}}) {
        Machine m;
        AppState state(Config{}, m.platform, m.clock);
        ASSERT_TRUE(run_startup(state, {.arguments = args, .start_threads = false}));
        // A window that was neither shown nor hidden has no value here, and that counts as not
        // shown. The message guards against back() on an empty list.
        EXPECT_EQ(m.platform.window_visible().value_or(false), shown) << (args.empty() ? "" : args.back());
    }
}

TEST(Startup, FailuresThatStopTheProgram) {
    {
        // The data folder cannot be created: a file stands in its way.
        TempFolder folder;
        { std::ofstream(folder.path() / "data") << "x"; }
        HeadlessPlatform platform(folder.path(), folder.path() / "data");
        FixedClock clock(remdex::testing::at("2026-03-10T09:00:00"));
        AppState state(Config{}, platform, clock);
        auto started = run_startup(state, {.arguments = {}, .start_threads = false});
        ASSERT_FALSE(started);
        EXPECT_TRUE(startup_failure_message(started.error()).starts_with("Impossible de démarrer Remdex"));
        // The optional itself must be empty: start-up gave up before it touched the window.
        EXPECT_FALSE(platform.window_visible());
    }
    {
        Machine m;
        m.platform.set_tray_failure("pas de zone de notification");
        AppState state(Config{}, m.platform, m.clock);
        auto started = run_startup(state, {.arguments = {}, .start_threads = false});
        ASSERT_FALSE(started);
        // The tray's own error comes back word for word; the introductory sentence is added by
        // startup_failure_message.
        EXPECT_EQ(started.error(), "pas de zone de notification");
    }
}

TEST(Startup, BackgroundThreadsRunTheAlertRefreshAndStopWithTheirOwner) {
    Machine m;
    Config config;
    config.alerts_first = std::chrono::milliseconds(20);
    // With the other two jobs an hour away, the first event can only come from the alert refresh.
    config.update_first = config.sync_first = std::chrono::hours(1);
    AppState state(config, m.platform, m.clock);
    // Declared after state, the owner of the threads is destroyed first, even when an assertion
    // below leaves the test early.
    auto threads = run_startup(state, {.arguments = {}, .start_threads = true});
    ASSERT_TRUE(threads);
    // Waits at most 200 turns of 10 ms, about two seconds, and ends with the first event.
    for (int i = 0; i < 200 && m.platform.events().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(m.platform.events().empty());
    EXPECT_EQ(m.platform.events().front().name, "alerts-updated");
    threads->reset();  // stops at once, although the next turns are far away
}
