/*
 * Gives the core's texts, times and dates in French, English or Dutch. One atomic value holds the
 * language for the whole process; set_language changes it, and translation and formatting look it
 * up at the moment of the call, so a text already built keeps its old language. Texts are looked
 * up by their exact French wording, and translate_fill puts the values in after the translation,
 * which is why placeholders must be spelled alike in all three columns.
 */
#include "core/i18n/language.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace remdex {
namespace {

// Atomic so that one thread may change the language while others build texts; French holds until
// set_language is called.
std::atomic<Language> language{Language::fr};

struct Text {
    std::string_view fr, en, nl;
};

// Every text the core shows outside the interface. The French wording is the key.
constexpr std::array<Text, 27> texts = {{
    {"En retard de {n} jours", "{n} days overdue", "{n} dagen te laat"},
    {"En retard depuis hier", "Overdue since yesterday", "Te laat sinds gisteren"},
    {"C'est aujourd'hui{a}", "It's today{a}", "Het is vandaag{a}"},
    {"C'est demain{a}", "It's tomorrow{a}", "Het is morgen{a}"},
    {"Dans {n} jours, le {date}{a}", "In {n} days, on {date}{a}", "Over {n} dagen, op {date}{a}"},
    {"Le {date}{a}", "On {date}{a}", "Op {date}{a}"},
    {" à {time}", " at {time}", " om {time}"},
    {"Dans {n} min, à {time}", "In {n} min, at {time}", "Over {n} min, om {time}"},
    {"{n} échéances demandent votre attention", "{n} deadlines need your attention", "{n} vervaldagen vragen uw aandacht"},
    {"Remdex veille sur vous ✦", "Remdex is watching over you ✦", "Remdex waakt over u ✦"},
    {"Les notifications fonctionnent. Vous serez prévenu à temps, promis.", "Notifications are working. You'll be reminded on time, promise.", "De meldingen werken. U wordt tijdig verwittigd, beloofd."},
    {"Remdex {v} est disponible", "Remdex {v} is available", "Remdex {v} is beschikbaar"},
    {"Ouvrez Remdex pour découvrir les nouveautés et mettre à jour en un clic.", "Open Remdex to see what's new and update in one click.", "Open Remdex om de nieuwigheden te bekijken en met één klik bij te werken."},
    {"Ouvrir Remdex", "Open Remdex", "Remdex openen"},
    {"Vérifier mes échéances", "Check my deadlines", "Mijn vervaldagen controleren"},
    {"Quitter Remdex", "Quit Remdex", "Remdex afsluiten"},
    {"Remdex reste à vos côtés", "Remdex stays by your side", "Remdex blijft aan uw zijde"},
    {"L'application continue de veiller discrètement pour vous prévenir à temps. Cliquez sur son icône pour la rouvrir.", "The app keeps watching quietly to remind you on time. Click its icon to open it again.", "De app blijft ongemerkt waken om u tijdig te verwittigen. Klik op het pictogram om ze opnieuw te openen."},
    {"Remdex — tout est en ordre", "Remdex — everything is in order", "Remdex — alles is in orde"},
    {"Remdex — 1 échéance demande votre attention", "Remdex — 1 deadline needs your attention", "Remdex — 1 vervaldag vraagt uw aandacht"},
    {"Remdex — {n} échéances demandent votre attention", "Remdex — {n} deadlines need your attention", "Remdex — {n} vervaldagen vragen uw aandacht"},
    {"Dossier partagé du foyer (iCloud Drive, OneDrive, Dropbox, Google Drive…)", "Household shared folder (iCloud Drive, OneDrive, Dropbox, Google Drive…)", "Gedeelde map van het gezin (iCloud Drive, OneDrive, Dropbox, Google Drive…)"},
    {"Choisir une sauvegarde Remdex", "Choose a Remdex backup", "Kies een back-up van Remdex"},
    {"Une sauvegarde ou une restauration est déjà en cours.", "A backup or a restore is already running.", "Er loopt al een back-up of een terugzetting."},
    // Buttons of the reminders, where the desktop offers them.
    {"C’est fait", "Done", "Gedaan"},
    {"Ouvrir", "Open", "Openen"},
    {"Plus tard", "Later", "Later"},
}};

constexpr std::array<std::string_view, 12> months_fr = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                                        "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
constexpr std::array<std::string_view, 12> months_en = {"January", "February", "March",     "April",   "May",      "June",
                                                        "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> months_nl = {"januari", "februari", "maart",     "april",   "mei",      "juni",
                                                        "juli",    "augustus", "september", "oktober", "november", "december"};

// Replaces from left to right and moves past what it put in, so a value that contains its own
// placeholder does not loop forever. An empty search text would match everywhere, hence the early
// return.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();  // the value itself is not searched again by the same pair
    }
}

}  // namespace

void set_language(std::string_view code) {
    // Any code other than en or nl, the empty one included, means French.
    language.store(code == "en" ? Language::en : code == "nl" ? Language::nl : Language::fr);
}

Language current_language() { return language.load(); }

std::string translate(std::string_view french) {
    Language lang = current_language();
    if (lang == Language::fr) return std::string(french);
    for (const Text& text : texts) {
        if (text.fr == french) return std::string(lang == Language::en ? text.en : text.nl);
    }
    // The match is exact: a French text changed at the call but not in the table falls through and
    // comes out in French.
    return std::string(french);
}

std::string translate_fill(std::string_view french, const FillPairs& pairs) {
    std::string text = translate(french);
    // Pairs are applied in turn to the text as it stands, so order matters: a value holding {time}
    // is filled in by a later time pair, but not by an earlier one.
    for (const auto& [name, value] : pairs) {
        std::string placeholder = "{" + std::string(name) + "}";
        replace_all(text, placeholder, value);
    }
    return text;
}

// Takes hours and minutes with or without a colon. 09:05 gives 9h05 in French and 9:05 otherwise;
// 09:00 gives 9h or 9:00; 14 alone counts as 14:00.
std::string format_time(std::string_view stored) {
    std::string_view hour = stored;
    std::string_view minute = "00";
    if (auto colon = stored.find(':'); colon != std::string_view::npos) {
        hour = stored.substr(0, colon);
        minute = stored.substr(colon + 1);
    }
    // For an hour of zeros the search finds nothing and returns npos; min cuts that to the length,
    // since removing more than the view holds is undefined. The hour is then empty and becomes 0,
    // so 00:30 gives 0h30 in French.
    hour.remove_prefix(std::min(hour.find_first_not_of('0'), hour.size()));
    std::string h = hour.empty() ? "0" : std::string(hour);
    if (current_language() == Language::fr) return minute == "00" ? h + "h" : h + "h" + std::string(minute);
    return h + ":" + std::string(minute);
}

std::string format_date(const std::chrono::year_month_day& date) {
    unsigned month = static_cast<unsigned>(date.month());
    std::string_view name;
    // A year_month_day may hold a month outside 1 to 12, which would index past the tables; its
    // name then stays empty. Month 3 reads index 2, so 7 March 2025 becomes 7 mars 2025 in French
    // and 7 maart 2025 in Dutch.
    if (month >= 1 && month <= 12) {
        switch (current_language()) {
            case Language::fr: name = months_fr[month - 1]; break;
            case Language::en: name = months_en[month - 1]; break;
            case Language::nl: name = months_nl[month - 1]; break;
        }
    }
    return std::to_string(static_cast<unsigned>(date.day())) + " " + std::string(name) + " " +
           std::to_string(static_cast<int>(date.year()));
}

}  // namespace remdex
