#pragma once
// Recently served feed texts of one instance, by token, each with its ETag.
// Only ever used after the database has named the current ETag, so an entry
// that another instance has since replaced is never served: it saves moving the
// text out of the database again, and holds nothing another instance needs.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

class FeedCache {
public:
    explicit FeedCache(std::size_t budget_octets) : budget_(budget_octets) {}

    // The text stored for `token` if it is the version `etag`.
    std::optional<std::string> find(std::string_view token, std::string_view etag);
    void store(std::string_view token, std::string etag, std::string body);
    void forget(std::string_view token);
    void clear();

private:
    struct Entry {
        std::string token;
        std::string etag;
        std::string body;
    };
    void drop(std::list<Entry>::iterator entry);

    std::size_t budget_;
    std::size_t used_ = 0;
    std::mutex mutex_;
    std::list<Entry> recent_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> by_token_;
};

}  // namespace server
