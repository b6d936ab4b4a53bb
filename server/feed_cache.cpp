/*
 * Keeps feed texts in a list ordered by last use, with a map from token to list node, and evicts
 * from the tail once the bodies exceed the budget. List, map and octet count must change together
 * under the mutex; drop does so and expects its caller to hold it.
 */
#include "server/feed_cache.h"

namespace server {

std::optional<std::string> FeedCache::find(std::string_view token, std::string_view etag) {
    std::lock_guard lock(mutex_);
    auto it = by_token_.find(std::string(token));
    if (it == by_token_.end()) return std::nullopt;
    if (it->second->etag != etag) {
        drop(it->second);
        return std::nullopt;
    }
    recent_.splice(recent_.begin(), recent_, it->second);
    return it->second->body;
}

void FeedCache::store(std::string_view token, std::string etag, std::string body) {
    // With a budget of 8000 octets, a body of 1001 is not kept.
    if (body.size() > budget_ / 8) return;  // a few huge feeds must not push out all the others
    std::lock_guard lock(mutex_);
    if (auto it = by_token_.find(std::string(token)); it != by_token_.end()) drop(it->second);
    used_ += body.size();
    recent_.push_front(Entry{std::string(token), std::move(etag), std::move(body)});
    by_token_.emplace(recent_.front().token, recent_.begin());
    while (used_ > budget_ && !recent_.empty()) drop(std::prev(recent_.end()));
}

void FeedCache::forget(std::string_view token) {
    std::lock_guard lock(mutex_);
    if (auto it = by_token_.find(std::string(token)); it != by_token_.end()) drop(it->second);
}

void FeedCache::clear() {
    std::lock_guard lock(mutex_);
    by_token_.clear();
    recent_.clear();
    used_ = 0;
}

void FeedCache::drop(std::list<Entry>::iterator entry) {
    used_ -= entry->body.size();
    // Erased before the list node, which owns the token used as the key here.
    by_token_.erase(entry->token);
    recent_.erase(entry);
}

}  // namespace server
