#pragma once
// Every request the server answers, wired onto a cpp-httplib server.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "server/clock.h"
#include "server/feed_store.h"
#include "server/releases.h"
#include "server/review_store.h"

namespace httplib {
class Server;
}

namespace server {

// A calendar of a few thousand deadlines is well under 2 MiB.
inline constexpr std::size_t kMaxFeedBytes = 4 * 1024 * 1024;
// The feedback form's fields add up to about 6 KiB at their longest.
inline constexpr std::size_t kMaxReviewBytes = 16 * 1024;

struct RouteContext {
    Clock clock;
    FeedStore& feeds;
    ReviewStore& reviews;
    std::filesystem::path releases;  // empty: no releases, every offer is 204
    std::string public_url;          // scheme and host, no trailing slash
    UpdateOffers& offers;
};

// `context` must outlive the server.
void install_routes(httplib::Server& server, const RouteContext& context);

// Whether a request for `path` reads or writes the feeds or the reviews; the
// update offers, packages and the privacy page do not.
bool uses_store(std::string_view path);

}  // namespace server
