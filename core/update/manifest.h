#pragma once
// The update server's answer: the offered version and one entry (package URL, signature) per
// platform, read strictly before anything of it is used.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace remdex {

struct Manifest {
    std::string version;
    std::string notes;
    std::optional<std::string> pub_date;
    nlohmann::json platforms;  // every entry an object with the texts `url` and `signature`
};

// Fails with "Failed to read JSON: " and what was wrong.
std::expected<Manifest, std::string> read_manifest(const std::string& body);

}  // namespace remdex
