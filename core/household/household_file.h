#pragma once
// The file each member publishes in the shared folder: its records, reading, writing and
// the fingerprint of its shared content.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/records.h"

namespace remdex {

inline constexpr const char* household_app = "remdex-foyer";

// One deadline as it travels between members (19 members in this order, then `renewFrom` when
// held).
struct Item {
    std::string uid;
    std::string kind;
    std::string title;
    std::string category;
    std::string due_date;
    std::optional<std::string> due_time;
    std::optional<std::string> start_date;
    std::optional<std::int64_t> recurrence_months;
    std::vector<std::int64_t> reminders;
    std::optional<std::string> hint;
    std::optional<std::string> notes;
    std::optional<double> amount;
    std::string status;
    std::optional<std::string> completed_at;
    std::vector<Step> checklist;
    std::string updated_at;
    std::optional<std::string> end_date;
    std::optional<std::string> theme;
    std::optional<std::int64_t> repeat_weeks;
    std::optional<std::string> renew_from;  // "due" or "done"; nothing means "due"
};

struct Tomb {
    std::string uid;
    std::string deleted_at;
};

struct FileContent {
    std::string app;
    std::int64_t version = 1;
    std::string device;
    std::string device_name;
    std::string exported_at;
    std::vector<Item> deadlines;
    std::vector<Tomb> tombstones;
    ordered_json themes = ordered_json::array();
};

// Nothing when the text is not a member file (syntax, missing required member, wrong type).
// The `app` value is not checked here.
std::optional<FileContent> parse_household_file(const std::string& text);

ordered_json to_json(const Item& item);
ordered_json to_json(const Tomb& tomb);

// The pretty text written to the folder: two spaces, non-ASCII as itself.
std::string household_file_text(const FileContent& content);

// SHA-256 (64 lowercase hex) of the compact [items, tombstones, themes]: changes only when the
// shared content does, not with the time of writing or the device.
std::string content_fingerprint(const std::vector<Item>& items, const std::vector<Tomb>& tombstones,
                                const ordered_json& themes);

// The same, from each item's compact text as to_json(item) dumps it.
std::string content_fingerprint(const std::vector<std::string>& item_texts, const std::vector<Tomb>& tombstones,
                                const ordered_json& themes);

}  // namespace remdex
