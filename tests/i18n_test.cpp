// The core's own texts in three languages: choosing the language, looking texts up by their
// French wording, filling placeholders, and dates and times inside texts.

#include <gtest/gtest.h>

#include "core/i18n/language.h"

using namespace remdex;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

namespace {

// The language is process-wide: every test starts and ends in French.
class Texts : public ::testing::Test {
protected:
    void SetUp() override { set_language(""); }
    // Runs even after a failed ASSERT, so a test that stops half-way in Dutch cannot hand that
    // language to a later suite in the same process.
    void TearDown() override { set_language(""); }
};

year_month_day ymd(int y, unsigned m, unsigned d) { return year_month_day{year{y}, month{m}, day{d}}; }

}  // namespace

TEST_F(Texts, LanguageCodesAreExactAndCaseSensitive) {
    struct Case {
        const char* code;
        Language expected;
    };
    const Case cases[] = {{"en", Language::en}, {"nl", Language::nl}, {"fr", Language::fr}, {"", Language::fr},
                          {"EN", Language::fr}, {"de", Language::fr}, {"nl ", Language::fr}, {"english", Language::fr}};
    for (const auto& c : cases) {
        // Dutch comes first so that the fallback shows: with "de", a set_language that merely
        // ignored unknown codes would leave nl standing and fail here.
        set_language("nl");
        set_language(c.code);
        // The quotes make the trailing space of "nl " visible in a failure message.
        EXPECT_EQ(current_language(), c.expected) << '"' << c.code << '"';
    }
}

// Entries chosen for the characters that are easy to get wrong: apostrophes, the dash, ✦, accents, …
TEST_F(Texts, TranslatesByTheFrenchWording) {
    struct Case {
        const char* french;
        const char* english;
        const char* dutch;
    };
    const Case cases[] = {
        {"C'est aujourd'hui{a}", "It's today{a}", "Het is vandaag{a}"},
        {"Remdex veille sur vous ✦", "Remdex is watching over you ✦", "Remdex waakt over u ✦"},
        {"Les notifications fonctionnent. Vous serez prévenu à temps, promis.",
         "Notifications are working. You'll be reminded on time, promise.",
         "De meldingen werken. U wordt tijdig verwittigd, beloofd."},
        {"Ouvrez Remdex pour découvrir les nouveautés et mettre à jour en un clic.",
         "Open Remdex to see what's new and update in one click.",
         "Open Remdex om de nieuwigheden te bekijken en met één klik bij te werken."},
        {"L'application continue de veiller discrètement pour vous prévenir à temps. Cliquez sur son icône pour la "
         "rouvrir.",
         "The app keeps watching quietly to remind you on time. Click its icon to open it again.",
         "De app blijft ongemerkt waken om u tijdig te verwittigen. Klik op het pictogram om ze opnieuw te openen."},
        {"Remdex — tout est en ordre", "Remdex — everything is in order", "Remdex — alles is in orde"},
        {"Remdex — 1 échéance demande votre attention", "Remdex — 1 deadline needs your attention",
         "Remdex — 1 vervaldag vraagt uw aandacht"},
        {"Dossier partagé du foyer (iCloud Drive, OneDrive, Dropbox, Google Drive…)",
         "Household shared folder (iCloud Drive, OneDrive, Dropbox, Google Drive…)",
         "Gedeelde map van het gezin (iCloud Drive, OneDrive, Dropbox, Google Drive…)"},
        {" à {time}", " at {time}", " om {time}"},
        {"Vérifier mes échéances", "Check my deadlines", "Mijn vervaldagen controleren"},
    };
    for (const auto& c : cases) {
        set_language("fr");
        EXPECT_EQ(translate(c.french), c.french);
        set_language("en");
        EXPECT_EQ(translate(c.french), c.english);
        set_language("nl");
        EXPECT_EQ(translate(c.french), c.dutch);
    }
}

// Lookup is by the exact wording. One different character, such as a hyphen for the dash, is
// enough to miss the entry, and a miss gives back the text it was given rather than an error.
TEST_F(Texts, UnknownOrAlmostEqualTextsComeBackUnchanged) {
    const char* cases[] = {"Bonjour", "", "Remdex - tout est en ordre" /* hyphen, not the dash */,
                           "C’est demain{a}" /* curly apostrophe */, "Ouvrir Remdex " /* trailing space */};
    for (const char* lang : {"fr", "en", "nl"}) {
        set_language(lang);
        for (const char* text : cases) EXPECT_EQ(translate(text), text) << lang;
    }
}

// The text is translated with its placeholders still in it and filled afterwards, so the keys
// carry {n} and {date}, not their values. Pairs are applied in the order given, each to the result
// of the one before.
TEST_F(Texts, FillReplacesPairByPairLiterally) {
    set_language("en");
    // format_date runs before the call and uses the language set at that moment, so the date and
    // the sentence around it agree.
    EXPECT_EQ(translate_fill("Dans {n} jours, le {date}{a}", {{"n", "12"}, {"date", format_date(ymd(2026, 3, 17))}, {"a", ""}}),
              "In 12 days, on 17 March 2026");
    set_language("fr");
    EXPECT_EQ(translate_fill("Dans {n} min, à {time}", {{"n", "1"}, {"time", format_time("20:30")}}),
              "Dans 1 min, à 20h30");
    // Every occurrence; a value holding a later pair's placeholder is replaced again, an earlier one's is not.
    EXPECT_EQ(translate_fill("{x} {x} {y}", {{"x", "{y}"}, {"y", "Y"}}), "Y Y Y");
    // Order decides here: y is filled first and gives "{x} {x}", then x turns both into X. With x
    // first the result would be "X {x}".
    EXPECT_EQ(translate_fill("{x} {y}", {{"y", "{x}"}, {"x", "X"}}), "X X");
    // Inserted text is not searched again for the same pair, or this value would grow without end:
    // two placeholders become two each, which makes four.
    EXPECT_EQ(translate_fill("{x}{x}", {{"x", "{x}{x}"}}), "{x}{x}{x}{x}");
    // Placeholders no pair names stay; values are not escaped; a negative number keeps its sign.
    EXPECT_EQ(translate_fill("Le {date}{a}", {{"date", "5 mars 2026"}}), "Le 5 mars 2026{a}");
    EXPECT_EQ(translate_fill("En retard de {n} jours", {{"n", "-3"}}), "En retard de -3 jours");
    EXPECT_EQ(translate_fill("Remdex {v} est disponible", {{"v", "$1 & <b>"}}), "Remdex $1 & <b> est disponible");
    // Singular and plural are separate entries: the wording with a fixed 1 stands in the table
    // above, this one takes {n}. The caller chooses, since filling only inserts text.
    set_language("nl");
    EXPECT_EQ(translate_fill("Remdex — {n} échéances demandent votre attention", {{"n", "250"}}),
              "Remdex — 250 vervaldagen vragen uw aandacht");
}

TEST_F(Texts, FormatTime) {
    struct Case {
        const char* stored;
        const char* french;
        const char* other;
    };
    // French writes h for the colon and drops minutes that are exactly 00, so 14:00 gives 14h.
    // Only the first colon is replaced: "10:00:00" leaves "00:00" behind it, which is not 00,
    // hence 10h00:00. An hour alone, "9", counts as having minutes 00.
    const Case cases[] = {
        {"09:30", "9h30", "9:30"}, {"14:00", "14h", "14:00"}, {"00:05", "0h05", "0:05"},
        {"00:00", "0h", "0:00"},   {"9", "9h", "9:00"},       {"9:05", "9h05", "9:05"},
        {"", "0h", "0:00"},        {"10:00:00", "10h00:00", "10:00:00"},
    };
    for (const auto& c : cases) {
        set_language("fr");
        EXPECT_EQ(format_time(c.stored), c.french) << c.stored;
        set_language("en");
        EXPECT_EQ(format_time(c.stored), c.other) << c.stored;
        set_language("nl");
        EXPECT_EQ(format_time(c.stored), c.other) << c.stored;
    }
}

TEST_F(Texts, FormatDateWithTheMonthNames) {
    struct Case {
        const char* lang;
        year_month_day date;
        const char* expected;
    };
    // Days carry no leading zero, month names are capitalised in English only, and the first of
    // the month is a plain 1 in French too.
    const Case cases[] = {
        {"fr", ymd(2026, 3, 5), "5 mars 2026"},      {"en", ymd(2026, 3, 5), "5 March 2026"},
        {"nl", ymd(2026, 3, 5), "5 maart 2026"},     {"fr", ymd(2026, 2, 28), "28 février 2026"},
        {"fr", ymd(2027, 8, 1), "1 août 2027"},      {"fr", ymd(2026, 12, 31), "31 décembre 2026"},
        {"en", ymd(2026, 1, 9), "9 January 2026"},   {"nl", ymd(2026, 10, 10), "10 oktober 2026"},
        {"nl", ymd(2026, 5, 20), "20 mei 2026"},     {"en", ymd(2026, 7, 4), "4 July 2026"},
    };
    for (const auto& c : cases) {
        // format_date takes no language: it reads the process-wide one, which has to be set before
        // each call.
        set_language(c.lang);
        EXPECT_EQ(format_date(c.date), c.expected);
    }
}
