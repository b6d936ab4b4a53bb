#pragma once
// The database file, its connection settings and the numbered migrations.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "core/lib/database.h"

namespace remdex {

inline constexpr const char* database_file_name = "remdex.db";
inline constexpr int schema_version = 4;

// Creates the folder, opens or creates "remdex.db" in it, configures the connection
// and brings the schema up to date. The first error ends the opening.
std::expected<std::unique_ptr<Database>, std::string> open_database(const std::filesystem::path& folder);

// Applies the migrations above the file's version on an already configured connection.
std::expected<void, std::string> migrate(Database& db);

}  // namespace remdex
