#pragma once
// Ratings and ideas posted by the program's feedback dialog: validated from the
// form-encoded body, stored, and deleted after kReviewLifetimeMonths (store.h).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "server/store.h"

namespace server {

// Reads an application/x-www-form-urlencoded body; the error names the
// offending field.
std::expected<Review, std::string> parse_review_form(std::string_view body);

class ReviewStore {
public:
    explicit ReviewStore(Store& store) : store_(store) {}

    std::expected<void, std::string> add(const Review& review, std::int64_t now);
    std::expected<std::int64_t, std::string> purge(std::int64_t now);

private:
    Store& store_;
};

}  // namespace server
