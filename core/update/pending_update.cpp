/*
 * Turns an update offer into the JSON the page reads, and keeps the process's single offer behind
 * one mutex that get, set and clear each hold for their whole body.
 */
#include "core/update/pending_update.h"

namespace remdex {

nlohmann::ordered_json to_json(const UpdateInfo& info) {
    nlohmann::ordered_json json;
    json["current"] = info.current;
    json["version"] = info.version;
    json["notes"] = info.notes;
    // An absent date is written as an explicit null, so the member is present either way.
    json["date"] = info.date ? nlohmann::ordered_json(*info.date) : nlohmann::ordered_json(nullptr);
    json["kind"] = info.kind;
    return json;
}

std::optional<PendingUpdate> PendingUpdateSlot::get() const {
    std::lock_guard lock(mutex_);
    return update_;
}

void PendingUpdateSlot::set(PendingUpdate update) {
    std::lock_guard lock(mutex_);
    update_ = std::move(update);
}

void PendingUpdateSlot::clear() {
    std::lock_guard lock(mutex_);
    update_.reset();
}

PendingUpdateSlot& pending_update_slot() {
    static PendingUpdateSlot slot;
    return slot;
}

}  // namespace remdex
