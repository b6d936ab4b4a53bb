/*
 * Builds whole HTML pages as strings: the calendar subscription page for a phone, the page shown
 * when a feed is not found, and the privacy page. A language tag becomes a Lang, which selects one
 * of three constant text tables. The page functions then join a shared head, escaped texts and
 * addresses, and a shared end. Both forms of a feed's address are derived together from the public
 * URL and the token, then handed to the phone page. Nothing here keeps state between calls, so no
 * call depends on an earlier one.
 */
#include "server/pages.h"

#include "server/store.h"
#include "server/text.h"

namespace server {

namespace {

// The tables below fill these fields by position, and every field has the same type, so two
// swapped texts would still compile. A field added or moved here needs the same change in all
// three tables. The texts are plain characters, not HTML: they are escaped when inserted, so an
// entity written in a table would show up literally on the page.
struct PhoneTexts {
    // Goes into the lang attribute without escaping, so it must stay a bare language tag.
    const char* html_lang;
    const char* title;
    const char* lead;
    const char* apple_button;
    const char* google_button;
    const char* copy_intro;
    const char* delay_note;
    const char* privacy_link;
    // The two missing_ texts serve phone_not_found_page, while the title, lead, buttons and notes
    // serve phone_page. Both pages use privacy_link.
    const char* missing_title;
    const char* missing_text;
};

constexpr PhoneTexts kFrench{
    "fr",
    "Ajouter l’agenda Remdex",
    "Abonnez votre téléphone à vos échéances Remdex : elles apparaissent dans son agenda, avec leurs rappels, et se "
    "mettent à jour toutes seules.",
    "Ajouter à l’agenda (iPhone, iPad, Mac)",
    "Ajouter à Google Agenda (Android)",
    "Ou copiez ce lien dans votre application d’agenda (« Ajouter un calendrier avec abonnement » ou « À partir de "
    "l’URL ») :",
    "Votre téléphone relit l’agenda à son rythme : les changements arrivent après quelques minutes ou quelques heures.",
    "Politique de confidentialité",
    "Agenda introuvable",
    "Ce lien d’agenda n’existe pas ou n’est plus actif. Ouvrez Remdex sur votre ordinateur, puis Réglages, Agenda sur "
    "le téléphone, et scannez à nouveau le QR code.",
};

constexpr PhoneTexts kEnglish{
    "en",
    "Add the Remdex calendar",
    "Subscribe your phone to your Remdex deadlines: they appear in its calendar, with their reminders, and stay up "
    "to date by themselves.",
    "Add to Calendar (iPhone, iPad, Mac)",
    "Add to Google Calendar (Android)",
    "Or copy this link into your calendar app (“Add Subscribed Calendar” or “From URL”):",
    "Your phone reloads the calendar at its own pace: changes arrive after a few minutes or a few hours.",
    "Privacy policy",
    "Calendar not found",
    "This calendar link does not exist or is no longer active. Open Remdex on your computer, go to Settings, "
    "Calendar on your phone, and scan the QR code again.",
};

constexpr PhoneTexts kDutch{
    "nl",
    "De Remdex-agenda toevoegen",
    "Abonneer je telefoon op je Remdex-deadlines: ze verschijnen in de agenda, met hun herinneringen, en blijven "
    "vanzelf up-to-date.",
    "Toevoegen aan Agenda (iPhone, iPad, Mac)",
    "Toevoegen aan Google Agenda (Android)",
    "Of kopieer deze link in je agenda-app („Voeg agenda-abonnement toe” of „Via URL”):",
    "Je telefoon leest de agenda opnieuw in op zijn eigen tempo: wijzigingen komen na enkele minuten of enkele uren "
    "binnen.",
    "Privacybeleid",
    "Agenda niet gevonden",
    "Deze agendalink bestaat niet of is niet meer actief. Open Remdex op je computer, ga naar Instellingen, Agenda "
    "op je telefoon, en scan de QR-code opnieuw.",
};

// Returns a reference to a constant that lives as long as the program, so callers may keep it. The
// switch has no default label, which lets a compiler warn when a new Lang gets no case; until it
// has one, that language falls through to French.
const PhoneTexts& texts_for(Lang lang) {
    switch (lang) {
        case Lang::en: return kEnglish;
        case Lang::nl: return kDutch;
        case Lang::fr: break;
    }
    return kFrench;
}

// Inserted into the style element as is, so it must not contain a closing style tag. In .link,
// word-break lets a long address wrap on a narrow screen, and user-select:all selects the whole
// address at one touch.
constexpr const char* kStyle = R"css(
:root{color-scheme:dark}
body{margin:0;background:#0b0a0e;color:#f3e6c4;font:17px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
main{max-width:34rem;margin:0 auto;padding:2.5rem 1.25rem}
h1{font:600 1.9rem/1.2 Georgia,"Times New Roman",serif;margin:0 0 1rem}
h2{font:600 1.2rem/1.3 Georgia,"Times New Roman",serif;margin:2rem 0 .5rem}
a{color:#e3c477}
.button{display:block;text-align:center;text-decoration:none;font-weight:600;padding:.9rem 1rem;border-radius:.8rem;margin:.75rem 0}
.primary{background:#e3c477;color:#0b0a0e}
.secondary{border:1px solid #e3c477;color:#e3c477}
.link{word-break:break-all;background:#1a1820;padding:.75rem;border-radius:.6rem;font-family:ui-monospace,monospace;font-size:.85rem;user-select:all}
.note,footer{color:#b8ab8c;font-size:.9rem}
footer{margin-top:2.5rem}
)css";

// Leaves main, body and html open: the caller adds its content and must finish with kPageEnd. The
// title is escaped here, so callers pass it raw and escape it again separately for their own h1.
std::string page_head(const char* html_lang, std::string_view title) {
    std::string html = "<!doctype html>\n<html lang=\"";
    html += html_lang;
    // The robots line asks search engines not to index the page or follow its links. This matters
    // for the phone page, which shows a feed address that is enough to read the feed.
    html += "\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta name=\"robots\" content=\"noindex, nofollow\">\n<title>";
    html += html_escape(title);
    html += "</title>\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<main>\n";
    return html;
}

// The path is appended directly, so public_url must come without a trailing slash or the link gets
// two. The same path serves all three languages, since the privacy page exists in French only.
std::string privacy_footer(const PhoneTexts& t, std::string_view public_url) {
    std::string html = "<footer><a href=\"";
    html += html_escape(std::string(public_url) + "/politique-confidentialite");
    html += "\">";
    html += html_escape(t.privacy_link);
    html += "</a></footer>\n";
    return html;
}

// Closes exactly the elements page_head left open, in reverse order.
constexpr const char* kPageEnd = "</main>\n</body>\n</html>\n";

std::string to_webcal(std::string_view url) {
    for (std::string_view scheme : {"https://", "http://"})
        if (url.starts_with(scheme)) return "webcal://" + std::string(url.substr(scheme.size()));
    return std::string(url);
}

}  // namespace

// Setting bit 0x20 turns an ASCII capital into its small letter: 'E' is 0x45 and becomes 0x65,
// 'e'. Only a text of exactly two characters can match, so "en-GB" and an empty text both give
// French.
Lang parse_lang(std::string_view text) {
    if (text.size() == 2) {
        const char a = static_cast<char>(text[0] | 0x20);
        const char b = static_cast<char>(text[1] | 0x20);
        if (a == 'e' && b == 'n') return Lang::en;
        if (a == 'n' && b == 'l') return Lang::nl;
    }
    return Lang::fr;
}

// The token enters the path without percent-encoding, so it must already consist of characters
// allowed there.
FeedAddresses feed_addresses(std::string_view public_url, std::string_view token) {
    FeedAddresses feed;
    feed.https = std::string(public_url) + "/api/apps/remdex/calendar/" + std::string(token) + ".ics";
    // Derived from the finished https address, so the two forms cannot differ in host, path or
    // token.
    feed.webcal = to_webcal(feed.https);
    return feed;
}

// Uses both forms of the address: webcal for the two buttons, https for the line to copy.
std::string phone_page(Lang lang, const FeedAddresses& feed, std::string_view public_url) {
    const PhoneTexts& t = texts_for(lang);
    std::string html = page_head(t.html_lang, t.title);
    html += "<h1>" + html_escape(t.title) + "</h1>\n";
    html += "<p>" + html_escape(t.lead) + "</p>\n";
    // The webcal scheme makes the device hand the address to its calendar application; with https,
    // a browser would open or download the document instead.
    html += "<a class=\"button primary\" href=\"" + html_escape(feed.webcal) + "\">" + html_escape(t.apple_button) +
            "</a>\n";
    // Google Calendar subscribes from a web link carrying the feed address.
    const std::string google = "https://calendar.google.com/calendar/render?cid=" + percent_encode(feed.webcal);
    // The feed address sits inside two layers here. Percent-encoding keeps its ":" and "/" within
    // the cid parameter, then html_escape protects the whole link within the attribute. The
    // noreferrer value keeps the address of this page out of the request to Google.
    html += "<a class=\"button secondary\" href=\"" + html_escape(google) + "\" rel=\"noopener noreferrer\">" +
            html_escape(t.google_button) + "</a>\n";
    html += "<p>" + html_escape(t.copy_intro) + "</p>\n";
    html += "<p class=\"link\">" + html_escape(feed.https) + "</p>\n";
    html += "<p class=\"note\">" + html_escape(t.delay_note) + "</p>\n";
    html += privacy_footer(t, public_url);
    html += kPageEnd;
    return html;
}

// Receives neither a token nor a reason, so the page reads the same for a link that never existed
// and for one that has expired.
std::string phone_not_found_page(Lang lang, std::string_view public_url) {
    const PhoneTexts& t = texts_for(lang);
    std::string html = page_head(t.html_lang, t.missing_title);
    html += "<h1>" + html_escape(t.missing_title) + "</h1>\n";
    html += "<p>" + html_escape(t.missing_text) + "</p>\n";
    html += privacy_footer(t, public_url);
    html += kPageEnd;
    return html;
}

std::string privacy_page() {
    // Ties only the two durations to the code. Other statements in the text, such as which review
    // fields are stored, have no such check, so a change to the stored columns means reading the
    // text again.
    static_assert(kFeedLifetimeMonths == 6 && kReviewLifetimeMonths == 24,
                  "the privacy page states these durations: update its text");
    std::string html = page_head("fr", "Politique de confidentialité de Remdex");
    // Sent as written, without html_escape, because it contains markup. Characters special to HTML
    // must therefore be written as entities here.
    html += R"html(<h1>Politique de confidentialité</h1>
<p>Remdex garde vos échéances sur votre ordinateur, dans sa propre base de données. Ce serveur ne reçoit quelque chose que dans les trois cas ci-dessous, et seulement ce qui y est décrit.</p>

<h2>L’agenda en ligne, si vous l’activez</h2>
<p>Quand vous activez l’abonnement d’agenda dans les réglages de Remdex, l’application dépose ici un fichier d’agenda (iCalendar) de vos échéances en cours, et le remplace à chaque changement. Ce fichier contient, pour chaque échéance : son titre, sa date et son heure, sa date de fin, sa répétition, l’heure de ses rappels et, s’il y en a un, le conseil associé au type d’échéance. Il ne contient jamais vos notes, montants, photos ni documents.</p>
<p>Avec ce fichier, le serveur garde l’identifiant secret qui figure dans le lien de l’agenda, une empreinte irréversible de la clé d’écriture de votre application (pas la clé elle-même), la date du premier dépôt et celle du dernier. Il ne garde aucune version précédente du fichier.</p>
<p>Toute personne qui connaît le lien peut lire l’agenda : c’est ce qui permet à votre téléphone de s’y abonner. Ne le partagez qu’avec qui vous voulez. Seule votre application, qui détient la clé d’écriture, peut le modifier ou l’effacer.</p>
<p><strong>Durée :</strong> le fichier est effacé dès que vous désactivez l’abonnement dans Remdex, et automatiquement 6 mois après sa dernière mise à jour.</p>

<h2>Vos avis et vos idées</h2>
<p>Quand vous envoyez un avis ou une idée depuis Remdex, le serveur enregistre : le type d’envoi (avis ou idée), la note, votre commentaire, votre accord pour la publication, le prénom et l’adresse e-mail si vous les avez indiqués, la langue, la plateforme et la version de l’application, l’identifiant de votre installation et la date de réception. Nous les lisons pour améliorer Remdex et, si vous avez laissé une adresse, pour vous répondre. Seul un avis de 4 ou 5 étoiles dont vous avez accepté la publication peut être publié sur notre site.</p>
<p><strong>Durée :</strong> ces envois sont effacés automatiquement 24 mois après leur réception.</p>

<h2>Les mises à jour</h2>
<p>Remdex demande régulièrement à ce serveur s’il existe une nouvelle version, en indiquant sa version, son système et son type d’installation. Le serveur répond et n’enregistre pas ces demandes.</p>

<h2>Ce que nous n’enregistrons pas</h2>
<p>Ce serveur n’enregistre ni votre adresse IP, ni les consultations de l’agenda ou de ces pages. Il n’utilise ni cookies, ni traceurs, ni publicité, et ne transmet rien à des tiers.</p>
)html";
    html += kPageEnd;
    return html;
}

}  // namespace server
