/*
 * Turns a posted feedback form into a Review and hands accepted ones to the Store.
 * parse_review_form checks the fixed-choice fields first, then the free texts, and returns at the
 * first rule that fails, so a Review comes back only when every rule held. ReviewStore keeps
 * nothing but a reference to the Store and forwards to it without checking again, so a caller
 * parses before it adds.
 */
#include "server/review_store.h"

#include <map>
#include <optional>

#include "server/text.h"

namespace server {

namespace {

// max_chars is compared with utf8_length, so a name of 80 two-byte letters, 160 bytes, still fits
// its limit of 80.
struct FieldRule {
    const char* name;
    std::size_t max_chars;
    bool multiline;
};

// Same limits as the dialog's fields, with room for the identifying ones.
constexpr FieldRule kTextFields[] = {
    {"comment", 1000, true}, {"name", 80, false},     {"email", 255, false},
    {"locale", 16, false},   {"platform", 32, false}, {"version", 32, false},
    {"deviceId", 128, false},
};

// Blank text must return early, since npos is no usable index. For " ab " first is 1 and last is
// 2, so 2 - 1 + 1 = 2 characters are kept.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::expected<Review, std::string> parse_review_form(std::string_view body) {
    auto form = parse_form(body);
    if (!form) return std::unexpected(form.error());
    // An absent field gives nullopt, so each caller below chooses its own default.
    auto field = [&](const char* name) -> std::optional<std::string> {
        auto it = form->find(name);
        if (it == form->end()) return std::nullopt;
        return it->second;
    };

    if (field("app").value_or("") != "remdex") return std::unexpected("app: expected remdex");

    Review review;
    review.kind = field("kind").value_or("");
    if (review.kind != "review" && review.kind != "suggestion")
        return std::unexpected("kind: expected review or suggestion");

    const std::string rating = field("rating").value_or("");
    // The length is tested first, so rating[0] exists when it is read; "10" and "05" fail on
    // length. '4' - '0' then gives 4.
    if (rating.size() != 1 || rating[0] < '1' || rating[0] > '5') return std::unexpected("rating: expected 1 to 5");
    review.rating = rating[0] - '0';

    // Consent must be explicit: an absent field counts as "false", and any other spelling is an
    // error.
    const std::string publish = field("publish").value_or("false");
    if (publish != "true" && publish != "false") return std::unexpected("publish: expected true or false");

    for (const auto& rule : kTextFields) {
        const std::string value = field(rule.name).value_or("");
        // The encoding is checked before the characters are counted. Limits apply to the text as
        // sent, before trimming, so a comment of 1001 spaces is refused.
        if (!is_valid_utf8(value)) return std::unexpected(std::string(rule.name) + ": not UTF-8");
        if (has_control_chars(value, rule.multiline))
            return std::unexpected(std::string(rule.name) + ": control characters");
        if (utf8_length(value) > rule.max_chars)
            return std::unexpected(std::string(rule.name) + ": longer than " + std::to_string(rule.max_chars) +
                                   " characters");
    }
    review.comment = trim(field("comment").value_or(""));
    review.name = trim(field("name").value_or(""));
    review.email = trim(field("email").value_or(""));
    review.locale = field("locale").value_or("");
    review.platform = field("platform").value_or("");
    review.version = field("version").value_or("");
    review.device_id = field("deviceId").value_or("");

    // Counts the trimmed comment, so "  ok " has 2 characters and is refused as a suggestion. A
    // review may leave it empty.
    if (review.kind == "suggestion" && utf8_length(review.comment) < 3)
        return std::unexpected("comment: a suggestion needs at least 3 characters");
    // Only a good review whose author agreed may ever be published.
    review.publish = publish == "true" && review.kind == "review" && review.rating >= 4;
    return review;
}

std::expected<void, std::string> ReviewStore::add(const Review& review, std::int64_t now) {
    return store_.add_review(review, now);
}

std::expected<std::int64_t, std::string> ReviewStore::purge(std::int64_t now) { return store_.purge_reviews(now); }

}  // namespace server
