#include "core/household/household_file.h"

#include "core/backup/deadline_members.h"
#include "core/household/device.h"
#include "core/lib/json_fields.h"

namespace remdex {
namespace {

// Themes keep their members' order, so member files are read in order-keeping form.
using json = ordered_json;

using Unreadable = json_fields::JsonShapeError;
using namespace json_fields;

// read_deadline_members fills the rest of the item; the uid, completion and update stamps are read
// here. A throw for one item makes the whole file unreadable, not just that item.
Item read_item(const json& value) {
    Item item;
    read_deadline_members(value, item);
    item.uid = required_text(value, "uid");
    item.completed_at = optional_text(value, "completedAt");
    item.updated_at = required_text(value, "updatedAt");
    return item;
}

ordered_json items_json(const std::vector<Item>& items) {
    ordered_json array = ordered_json::array();
    for (const auto& item : items) array.push_back(to_json(item));
    return array;
}

ordered_json tombs_json(const std::vector<Tomb>& tombstones) {
    ordered_json array = ordered_json::array();
    for (const auto& tomb : tombstones) array.push_back(to_json(tomb));
    return array;
}

}  // namespace

std::optional<FileContent> parse_household_file(const std::string& text) {
    // With exceptions turned off, a syntax error comes back as a discarded value, tested on the
    // next line.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    try {
        const json& plain = root;
        FileContent content;
        content.app = required_text(plain, "app");
        const json* version = member(plain, "version");
        if (!version) throw Unreadable{};
        content.version = integer(*version);
        content.device = required_text(plain, "device");
        content.device_name = required_text(plain, "deviceName");
        content.exported_at = required_text(plain, "exportedAt");
        for (const auto& item : required_array(plain, "deadlines")) content.deadlines.push_back(read_item(item));
        for (const auto& tomb : required_array(plain, "tombstones")) {
            if (!tomb.is_object()) throw Unreadable{};
            content.tombstones.push_back({required_text(tomb, "uid"), required_text(tomb, "deletedAt")});
        }
        // Themes may be missing or null, which leaves the empty array FileContent starts with; any
        // other value that is not an array refuses the file.
        if (auto themes = root.find("themes"); themes != root.end() && !themes->is_null()) {
            if (!themes->is_array()) throw Unreadable{};
            content.themes = *themes;
        }
        return content;
    } catch (const Unreadable&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Assignment order is the order in the file, and the fingerprint hashes that text, so moving,
// adding or renaming a member here changes the fingerprint of unchanged items and makes members
// write their files again.
ordered_json to_json(const Item& item) {
    ordered_json j;
    j["uid"] = item.uid;
    j["kind"] = item.kind;
    j["title"] = item.title;
    j["category"] = item.category;
    j["dueDate"] = item.due_date;
    j["dueTime"] = optional_json(item.due_time);
    j["startDate"] = optional_json(item.start_date);
    j["recurrenceMonths"] = optional_json(item.recurrence_months);
    j["reminders"] = item.reminders;
    j["hint"] = optional_json(item.hint);
    j["notes"] = optional_json(item.notes);
    j["amount"] = amount_json(item.amount);
    j["status"] = item.status;
    j["completedAt"] = optional_json(item.completed_at);
    ordered_json steps = ordered_json::array();
    for (const auto& step : item.checklist) steps.push_back(to_json(step));
    j["checklist"] = std::move(steps);
    j["updatedAt"] = item.updated_at;
    j["endDate"] = optional_json(item.end_date);
    j["theme"] = optional_json(item.theme);
    j["repeatWeeks"] = optional_json(item.repeat_weeks);
    write_renew_from(j, item.renew_from);
    return j;
}

ordered_json to_json(const Tomb& tomb) {
    ordered_json j;
    j["uid"] = tomb.uid;
    j["deletedAt"] = tomb.deleted_at;
    return j;
}

std::string household_file_text(const FileContent& content) {
    ordered_json j;
    j["app"] = content.app;
    j["version"] = content.version;
    j["device"] = content.device;
    j["deviceName"] = content.device_name;
    j["exportedAt"] = content.exported_at;
    j["deadlines"] = items_json(content.deadlines);
    j["tombstones"] = tombs_json(content.tombstones);
    j["themes"] = content.themes;
    // Bytes that are not valid UTF-8 become the replacement character; the default handler would
    // throw instead.
    return j.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::string content_fingerprint(const std::vector<Item>& items, const std::vector<Tomb>& tombstones,
                                const ordered_json& themes) {
    // Array order counts in the hash: the same items listed differently give another fingerprint,
    // so callers must pass both lists in a stable order.
    ordered_json three = ordered_json::array({items_json(items), tombs_json(tombstones), themes});
    return sha256_hex(three.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

std::string content_fingerprint(const std::vector<std::string>& item_texts, const std::vector<Tomb>& tombstones,
                                const ordered_json& themes) {
    // A compact array is its elements' compact texts between brackets, joined by commas.
    std::string three = "[[";
    for (std::size_t i = 0; i < item_texts.size(); ++i) {
        if (i > 0) three += ',';
        three += item_texts[i];
    }
    three += "],";
    three += tombs_json(tombstones).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    three += ',';
    three += themes.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    three += ']';
    return sha256_hex(three);
}

}  // namespace remdex
