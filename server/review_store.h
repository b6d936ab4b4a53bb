#pragma once
// Ratings and ideas posted by the program's feedback dialog: validated from the
// form-encoded body, stored, and deleted after kReviewLifetimeMonths.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "server/storage.h"

namespace server {

inline constexpr int kReviewLifetimeMonths = 24;

struct Review {
    std::string kind;  // "review" or "suggestion"
    int rating = 0;    // 1 to 5
    std::string comment;
    bool publish = false;
    std::string name;
    std::string email;
    std::string locale;
    std::string platform;
    std::string version;
    std::string device_id;
};

// Reads an application/x-www-form-urlencoded body; the error names the
// offending field.
std::expected<Review, std::string> parse_review_form(std::string_view body);

class ReviewStore {
public:
    explicit ReviewStore(Storage& storage) : storage_(storage) {}

    std::expected<void, std::string> add(const Review& review, std::int64_t now);
    std::expected<std::int64_t, std::string> purge(std::int64_t now);

private:
    Storage& storage_;
};

}  // namespace server
