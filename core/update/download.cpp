/*
 * Fetches a package into memory through two request callbacks that share the body, the announced
 * total and the flags. on_data appends bytes and stops the transfer at the cap; on_progress takes
 * the total, reserves memory and reports. After send returns, the failure kind, the cap flag and
 * the body's size decide the outcome.
 */
#include "core/update/download.h"

#include <algorithm>

#include "core/net/http_client.h"

namespace remdex {

std::expected<std::vector<std::uint8_t>, std::string> download_package(AppState& state, const std::string& url) {
    std::vector<std::uint8_t> body;
    std::uint64_t total = 0;
    std::uint64_t last_emitted = 0;
    bool reserved = false;
    bool capped = false;
    Platform& platform = state.platform();

    auto after_chunk = [&] {
        const std::uint64_t received = body.size();
        // With a total of 500,000 and chunks of 100,000, events go out at 300,000 (past the step)
        // and at 500,000 (the total).
        if (received == total || received - last_emitted > progress_step) {
            platform.emit_event("update-progress", nlohmann::json::array({received, total}));
            last_emitted = received;
        }
    };

    HttpRequest request;
    request.url = url;
    request.time_limit = download_time_limit;
    request.on_data = [&](std::string_view chunk) {
        // The body never grows past package_cap, so this subtraction cannot wrap around.
        const std::uint64_t room = package_cap - body.size();
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), room));
        body.insert(body.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(taken));
        if (taken < chunk.size() || body.size() == package_cap) {
            // The client reports progress only for chunks it was allowed to finish.
            capped = true;
            after_chunk();
            return false;
        }
        return true;
    };
    request.on_progress = [&](std::uint64_t, std::optional<std::uint64_t> announced) {
        if (!reserved) {
            reserved = true;
            total = announced.value_or(0);
            // The server's length is only a hint; the minimum keeps a huge one from reserving more
            // than the cap.
            body.reserve(static_cast<std::size_t>(std::min(total, package_cap)));
        }
        after_chunk();
    };

    auto response = shared_http_client().send(request);
    if (!response) {
        const HttpFailure& failure = response.error();
        // A stop made by on_data at the cap counts as a result, holding the first package_cap
        // bytes.
        if (failure.kind == HttpFailure::Kind::cancelled && capped) return body;
        if (failure.kind == HttpFailure::Kind::status || body.empty()) return std::unexpected(failure.message());
        return std::unexpected(std::string(interrupted_message));
    }
    return body;
}

}  // namespace remdex
