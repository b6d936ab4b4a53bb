// The tray: creation, menus in three languages, the clicks, the indicators after a refresh
// and the first close of the window.

#include <gtest/gtest.h>

#include <sodium.h>

#include "core/alerts/alert_engine.h"
#include "core/badge/badge.h"
#include "core/db/settings.h"
#include "core/i18n/language.h"
#include "core/lib/commands.h"
#include "core/app/shell_events.h"
#include "core/tray/tray.h"
#include "core/tray/tray_image.h"
#include "support/test_support.h"

using namespace remdex;
using remdex::testing::TestApp;

namespace {

// Gives each test its own database and headless platform, with helpers to seed deadlines, run
// commands and read back what the platform recorded.
class Tray : public ::testing::Test {
protected:
    // The language is shared by the whole process, so it is set again before and after each test,
    // whatever the test chose.
    void SetUp() override { set_language(""); }
    void TearDown() override { set_language(""); }

    nlohmann::ordered_json recorded() { return app.platform.recorded(); }
    std::vector<std::string> menu_labels() {
        std::vector<std::string> labels;
        // Kept in a local variable because recorded() returns a copy: a loop directly over its
        // nested menu would refer to a destroyed object.
        auto r = recorded();
        for (const auto& item : r["tray"]["menu"]) labels.push_back(item["label"]);
        return labels;
    }
    std::vector<std::uint8_t> tray_pixels() {
        std::string text = recorded()["tray"]["image"]["rgba"];
        // Base64 turns four characters into at most three bytes, so a buffer as long as the text
        // is enough; it is cut to the decoded length below.
        std::vector<std::uint8_t> bytes(text.size());
        std::size_t length = 0;
        EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                                    sodium_base64_VARIANT_ORIGINAL),
                  0);
        bytes.resize(length);
        return bytes;
    }
    // The due date counts from the fixture's fixed day: 2 gives 2026-03-12 and -1 gives
    // 2026-03-09. The date in the SQL must stay equal to the default day of TestApp.
    void seed_due_in(int days, const std::string& category = "vehicule") {
        auto insert = app.db().prepare(
            "INSERT INTO deadlines (kind, title, category, due_date, reminders, created_at, updated_at)"
            " VALUES ('k', 'T', ?1, date('2026-03-10', ?2 || ' days'), '[]', '2026-01-01T00:00:00', '2026-01-01T00:00:00')");
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(insert);
        insert->bind(1, category).bind(2, std::to_string(days));
        ASSERT_TRUE(insert->run());
    }
    CommandResult call(const char* name, const nlohmann::json& args = nlohmann::json::object()) {
        const Command* command = find_command(name);
        EXPECT_NE(command, nullptr) << name;
        return run_command(*app.state, *command, args);
    }

    TestApp app;
};

}  // namespace

TEST_F(Tray, EmbeddedPictureDecodesTo64By64) {
    RgbaImage image = tray_image();
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 64);
    EXPECT_EQ(image.pixels.size(), 64u * 64u * 4u);
    // Row 32, column 32 is pixel 32 * 64 + 32 = 2080. At four bytes each it starts at 8320, and
    // its alpha is byte 8323.
    EXPECT_EQ(image.pixels[(32 * 64 + 32) * 4 + 3], 255) << "the middle is opaque artwork";
}

TEST_F(Tray, DecoderRefusesWhatIsNotAPng) {
    // Nine bytes are more than the eight of a PNG signature, so this input is not refused merely
    // for being too short.
    const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(decode_png(junk));
    EXPECT_FALSE(decode_png({}));
}

TEST_F(Tray, CreatedWithPlainPictureTooltipRemdexAndMenu) {
    ASSERT_TRUE(create_tray(*app.state));
    auto tray = recorded()["tray"];
    EXPECT_TRUE(tray["created"]);
    EXPECT_EQ(tray["tooltip"], "Remdex");
    // No refresh has run yet, so the picture must carry no dot.
    EXPECT_EQ(tray_pixels(), tray_image().pixels);
    // Comparing the dumped text also fixes the order of the items and of their keys, and shows
    // that the entry before quit has neither id nor label.
    EXPECT_EQ(tray["menu"].dump(),
              R"([{"id":"open","label":"Ouvrir Remdex"},{"id":"check","label":"Vérifier mes échéances"},)"
              R"({"id":"","label":""},{"id":"quit","label":"Quitter Remdex"}])");
}

TEST_F(Tray, CreationFailureIsReturned) {
    app.platform.set_tray_failure("no bus");
    auto created = create_tray(*app.state);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), "no bus");
}

TEST_F(Tray, MenuInTheThreeLanguages) {
    struct Case {
        const char* lang;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"fr", {"Ouvrir Remdex", "Vérifier mes échéances", "", "Quitter Remdex"}},
        {"en", {"Open Remdex", "Check my deadlines", "", "Quit Remdex"}},
        {"nl", {"Remdex openen", "Mijn vervaldagen controleren", "", "Remdex afsluiten"}},
    };
    for (const auto& c : cases) {
        set_language(c.lang);
        auto menu = build_tray_menu(*app.state);
        ASSERT_TRUE(menu);
        std::vector<std::string> ids, labels;
        for (const auto& item : *menu) {
            ids.push_back(item.id);
            labels.push_back(item.label);
        }
        // The ids stay the same in each language, because handle_tray_menu chooses its action by
        // id and not by label.
        EXPECT_EQ(ids, (std::vector<std::string>{"open", "check", "", "quit"}));
        EXPECT_EQ(labels, c.labels) << c.lang;
    }
}

TEST_F(Tray, SettingLangRebuildsTheMenuAtOnceAndTheTooltipFollows) {
    ASSERT_TRUE(create_tray(*app.state));
    seed_due_in(2);
    // Puts a count of one in the tooltip. The language change below must translate that sentence
    // and keep the count, with no second refresh called here.
    refresh_alerts(*app.state);
    ASSERT_EQ(recorded()["tray"]["tooltip"], "Remdex — 1 échéance demande votre attention");

    ASSERT_TRUE(call("set_setting", {{"key", "lang"}, {"value", "nl"}}));
    EXPECT_EQ(current_language(), Language::nl);
    // Read before app.db() waits for follow-up tasks, so the new menu must be in place when the
    // command returns.
    EXPECT_EQ(menu_labels(), (std::vector<std::string>{"Remdex openen", "Mijn vervaldagen controleren", "",
                                                       "Remdex afsluiten"}));
    EXPECT_EQ(recorded()["tray"]["tooltip"], "Remdex — 1 vervaldag vraagt uw aandacht");
    EXPECT_EQ(get_setting(app.db(), "lang"), "nl");

    // Codes are matched exactly: "EN" in capitals is not taken as English, and the menu turns
    // French.
    ASSERT_TRUE(call("set_setting", {{"key", "lang"}, {"value", "EN"}}));
    EXPECT_EQ(menu_labels()[0], "Ouvrir Remdex");
}

TEST_F(Tray, IndicatorsFollowTheUrgentCount) {
    struct Case {
        std::int64_t count;
        const char* lang;
        const char* tooltip;
    };
    // The counts cover the separate sentence for zero, the singular for 1 and the plural from 2
    // on, with 250 written out in full.
    const Case cases[] = {
        {0, "fr", "Remdex — tout est en ordre"},
        {1, "fr", "Remdex — 1 échéance demande votre attention"},
        {2, "fr", "Remdex — 2 échéances demandent votre attention"},
        {9, "en", "Remdex — 9 deadlines need your attention"},
        {250, "nl", "Remdex — 250 vervaldagen vragen uw aandacht"},
        {0, "nl", "Remdex — alles is in orde"},
    };
    // The expected picture comes from the same draw_dot, so this checks when the dot appears, not
    // how it looks. It is the same for 1 and for 250.
    RgbaImage dotted = tray_image();
    draw_dot(dotted);
    // The rows share one state. The last one, zero after 250, proves that the badge and the dot
    // are removed again and not merely absent at the start.
    for (const auto& c : cases) {
        set_language(c.lang);
        update_indicators(*app.state, c.count);
        auto r = recorded();
        EXPECT_EQ(r["tray"]["tooltip"], c.tooltip);
        if (c.count == 0) {
            EXPECT_TRUE(r["badge"].is_null());
            EXPECT_EQ(tray_pixels(), tray_image().pixels);
        } else {
            // Stops here on a missing badge, since the checks below read its fields.
            ASSERT_FALSE(r["badge"].is_null()) << c.count;
            EXPECT_EQ(r["badge"]["count"], c.count);
            EXPECT_EQ(r["badge"]["image"]["width"], 32);
            EXPECT_EQ(tray_pixels(), dotted.pixels);
        }
    }
}

TEST_F(Tray, MenuAndClickHandlers) {
    handle_tray_activate(*app.state);
    EXPECT_EQ(app.platform.window_visible(), true);

    // Hidden again so that the next check can only pass if "open" shows the window itself.
    app.platform.hide_main_window();
    handle_tray_menu(*app.state, "open");
    EXPECT_EQ(app.platform.window_visible(), true);

    handle_tray_menu(*app.state, "something-else");
    // Also shows that the click and "open" sent no event, so the single event expected after
    // "check" is its own.
    EXPECT_TRUE(app.platform.events().empty());
    EXPECT_FALSE(app.platform.exit_code());

    // check runs a refresh right away; with notifications off it only updates counts and indicators.
    ASSERT_TRUE(put_setting(app.db(), "notifications", "0"));
    // Due on the day before the fixed clock, this deadline is overdue and gives the badge its
    // count of 1.
    seed_due_in(-1);
    handle_tray_menu(*app.state, "check");
    ASSERT_EQ(app.platform.events().size(), 1u);
    EXPECT_EQ(app.platform.events()[0].name, "alerts-updated");
    EXPECT_TRUE(app.platform.notifications().empty());
    EXPECT_EQ(recorded()["badge"]["count"], 1);

    handle_tray_menu(*app.state, "quit");
    // The headless platform only records the requested exit code, so the test continues past
    // "quit".
    EXPECT_EQ(app.platform.exit_code(), 0);
}

TEST_F(Tray, FirstCloseShowsTheHintOnceInTheLifeOfTheDatabase) {
    set_language("en");
    app.platform.show_main_window();
    handle_close_request(*app.state);
    EXPECT_EQ(app.platform.window_visible(), false);
    // The mark is stored in the database, not in memory, so the hint stays silent after a restart
    // too.
    EXPECT_EQ(get_setting(app.db(), "tray_hint_shown"), "1");
    ASSERT_EQ(app.platform.notifications().size(), 1u);
    EXPECT_EQ(app.platform.notifications()[0].title, "Remdex stays by your side");
    EXPECT_EQ(app.platform.notifications()[0].body,
              "The app keeps watching quietly to remind you on time. Click its icon to open it again.");

    app.platform.show_main_window();
    handle_close_request(*app.state);
    EXPECT_EQ(app.platform.window_visible(), false);
    // The second close hid the window again but added no notification to the first.
    EXPECT_EQ(app.platform.notifications().size(), 1u);
}

TEST_F(Tray, FirstCloseIgnoresTheNotificationsSwitch) {
    ASSERT_TRUE(put_setting(app.db(), "notifications", "0"));
    // The window was not shown before this: the close request alone brings up the hint, even with
    // notifications switched off.
    handle_close_request(*app.state);
    ASSERT_EQ(app.platform.notifications().size(), 1u);
    EXPECT_EQ(app.platform.notifications()[0].title, "Remdex reste à vos côtés");
}

TEST_F(Tray, CloseWithAPoisonedLockStillHidesButStoresAndShowsNothing) {
    // The temporary guard ends with this statement, so the handler meets a free but poisoned lock.
    // It can then neither read nor store whether the hint was shown.
    app.state->lock_db()->poison();
    app.platform.show_main_window();
    handle_close_request(*app.state);
    EXPECT_EQ(app.platform.window_visible(), false);
    // Only the platform is checked, because app.db() throws when the lock cannot be had.
    EXPECT_TRUE(app.platform.notifications().empty());
}
