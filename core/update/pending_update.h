#pragma once
// The update offer found last, kept in memory for the process behind its own lock.

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace remdex {

// What the interface learns about an offer.
struct UpdateInfo {
    std::string current;               // the running version
    std::string version;               // the version offered
    std::string notes;                 // "" when the manifest had none
    std::optional<std::string> date;   // the manifest's pub_date, unchanged
    std::string kind;                  // "installer" or "portable"
};

// Members current, version, notes, date (null when absent), kind, in that order.
nlohmann::ordered_json to_json(const UpdateInfo& info);

struct PendingUpdate {
    UpdateInfo info;
    std::string url;        // where the package is
    std::string signature;  // Base64 of its minisign signature file
};

// Every reader gets a copy, so a check replacing the offer never changes one being installed.
class PendingUpdateSlot {
public:
    std::optional<PendingUpdate> get() const;
    void set(PendingUpdate update);
    void clear();

private:
    mutable std::mutex mutex_;
    std::optional<PendingUpdate> update_;
};

// The process's one slot.
PendingUpdateSlot& pending_update_slot();

}  // namespace remdex
