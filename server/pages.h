#pragma once
// The two web pages of the server: the phone page that offers the calendar
// subscription (French, English, Dutch) and the privacy page. Every value put
// into a page goes through html_escape.

#include <string>
#include <string_view>

namespace server {

enum class Lang { fr, en, nl };

// "en" and "nl" (any case); everything else is French.
Lang parse_lang(std::string_view text);

struct FeedAddresses {
    std::string https;   // public URL of the .ics document
    std::string webcal;  // the same with the webcal scheme
};

FeedAddresses feed_addresses(std::string_view public_url, std::string_view token);

std::string phone_page(Lang lang, const FeedAddresses& feed, std::string_view public_url);
std::string phone_not_found_page(Lang lang, std::string_view public_url);
std::string privacy_page();

}  // namespace server
