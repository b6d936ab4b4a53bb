#pragma once
// The key/value settings table.

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/lib/database.h"

namespace remdex {

// The value, or nothing when the key is absent; a database error also reads as nothing.
std::optional<std::string> get_setting(Database& db, const std::string& key);
std::expected<void, std::string> put_setting(Database& db, const std::string& key, const std::string& value);
// Removes the key; an absent key is no error.
std::expected<void, std::string> delete_setting(Database& db, const std::string& key);
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> all_settings(Database& db);

}  // namespace remdex
