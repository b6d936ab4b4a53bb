/*
 * Publishes the calendar on a server, with the feed's credentials and last outcome stored as
 * settings. Uploading and switching off both read the credentials, pass the gate for that token,
 * then check under the lock that these credentials are still the stored ones. The database lock is
 * taken in short stretches and released before a network call, so an upload checks the credentials
 * once more before it records its outcome. The gate is taken before the lock in both paths.
 */
#include "core/calendar/feed.h"

#include <optional>

#include "core/calendar/ics.h"
#include "core/db/settings.h"

namespace remdex {
namespace {

// Both settings are read under one lock, so they belong together. A missing half counts as no feed
// at all.
std::expected<std::optional<FeedCredentials>, std::string> stored_credentials(AppState& state) {
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    auto token = get_setting(guard->db(), "cal_token");
    auto key = get_setting(guard->db(), "cal_key");
    if (!token || !key) return std::optional<FeedCredentials>();
    return FeedCredentials{*token, *key};
}

// An absent setting equals no text, so a feed switched off meanwhile answers false. The caller
// holds the lock.
bool still_current(Database& db, const FeedCredentials& feed) {
    return get_setting(db, "cal_token") == feed.token && get_setting(db, "cal_key") == feed.key;
}

}  // namespace

nlohmann::ordered_json feed_status(Database& db, const Config& config) {
    auto token = get_setting(db, "cal_token");
    auto optional_text = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json status;
    status["enabled"] = token.has_value();
    if (token) {
        std::string url = feed_public_url(config, *token);
        status["url"] = url;
        status["webcal"] = feed_webcal_url(url);
    } else {
        status["url"] = nullptr;
        status["webcal"] = nullptr;
    }
    status["lastUpload"] = optional_text(get_setting(db, "cal_last_upload"));
    status["error"] = optional_text(get_setting(db, "cal_error"));
    return status;
}

// Answers true when the document was sent and false when there was nothing to do: no feed,
// credentials that changed while waiting, or an upload that can be skipped. `force` bypasses only
// the skip test.
std::expected<bool, std::string> upload_feed(AppState& state, bool force) {
    auto feed = stored_credentials(state);
    if (!feed) return std::unexpected(feed.error());
    if (!*feed) return false;
    FeedGate gate((*feed)->token);

    std::string document, hash;
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        Database& db = guard->db();
        // Switched off (or drawn anew) while this upload waited at the gate.
        if (!still_current(db, **feed)) return false;
        auto built = build_ics(db);
        if (!built) return std::unexpected(built.error());
        document = std::move(*built);
        hash = feed_content_hash(document);
        if (!force && feed_upload_skippable(get_setting(db, "cal_last_upload"), get_setting(db, "cal_hash"), hash,
                                            state.clock().now()))
            return false;
    }

    // The database lock is free during the transfer; the gate stays held until the return.
    auto sent = put_feed(state.config(), **feed, std::move(document));

    auto again = state.lock_db();
    if (!sent) {
        // The error is stored only while this feed is still the current one, and the caller gets
        // it even when storing it fails.
        if (again && still_current(again->db(), **feed)) (void)put_setting(again->db(), "cal_error", sent.error());
        return std::unexpected(sent.error());
    }
    if (!again) return std::unexpected(again.error());
    if (!still_current(again->db(), **feed)) return true;  // the settings were cleared meanwhile (reset)
    if (auto stored = put_setting(again->db(), "cal_hash", hash); !stored) return std::unexpected(stored.error());
    if (auto stored = put_setting(again->db(), "cal_last_upload", state.now_text()); !stored)
        return std::unexpected(stored.error());
    (void)delete_setting(again->db(), "cal_error");  // the next step is tried regardless
    return true;
}

// A stored token is kept, so enabling twice keeps the same address and uploads again. When the
// upload fails the credentials stay stored, and a later upload can use them.
std::expected<nlohmann::ordered_json, std::string> enable_feed(AppState& state) {
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        Database& db = guard->db();
        if (!get_setting(db, "cal_token")) {
            auto drawn = draw_feed_credentials(db);
            if (!drawn) return std::unexpected(drawn.error());
            // The key first: a failure in between never leaves a token without its key.
            if (auto stored = put_setting(db, "cal_key", drawn->key); !stored) return std::unexpected(stored.error());
            if (auto stored = put_setting(db, "cal_token", drawn->token); !stored)
                return std::unexpected(stored.error());
        }
    }
    auto uploaded = upload_feed(state, true);
    if (!uploaded) return std::unexpected(uploaded.error());
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    return feed_status(guard->db(), state.config());
}

std::expected<nlohmann::ordered_json, std::string> disable_feed(AppState& state) {
    auto feed = stored_credentials(state);
    if (!feed) return std::unexpected(feed.error());
    // Declared outside the branch so that it lasts until the settings are deleted: an upload
    // waiting at it then finds its credentials no longer current.
    std::optional<FeedGate> gate;
    if (*feed) {
        gate.emplace((*feed)->token);
        {
            auto guard = state.lock_db();
            if (!guard) return std::unexpected(guard.error());
            // Another switch-off got there first: what is stored now is not this feed.
            if (!still_current(guard->db(), **feed)) return feed_status(guard->db(), state.config());
        }
        // The server comes first: if the removal fails, the credentials are still stored for
        // another try.
        if (auto removed = delete_feed_on_server(state.config(), **feed); !removed)
            return std::unexpected(removed.error());
    }
    auto guard = state.lock_db();
    if (!guard) return std::unexpected(guard.error());
    // Also runs when no complete pair is stored, which clears leftovers such as an old error.
    for (const char* setting : {"cal_token", "cal_key", "cal_hash", "cal_last_upload", "cal_error"})
        (void)delete_setting(guard->db(), setting);
    return feed_status(guard->db(), state.config());
}

}  // namespace remdex
