#pragma once
// The releases folder the operator fills, and the update offers built from it.
//
//   RELEASES/{segment}/{arch}/{version}/release.json   {"file": NAME, "notes": …, "pub_date": …}
//   RELEASES/{segment}/{arch}/{version}/NAME            the package
//   RELEASES/{segment}/{arch}/{version}/NAME.minisig    its minisign signature file
//
// segment is "linux" or "linux-portable"; version is numeric dotted ("1.4.0").
// A folder that does not follow this shape is skipped.

#include <chrono>
#include <compare>
#include <map>
#include <memory>
#include <mutex>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace server {

struct Version {
    std::vector<std::uint32_t> parts;
    // Missing trailing parts count as 0: 1.4 == 1.4.0.
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// "1", "1.4.0", "10.0.12": one to eight numbers of at most nine digits.
std::optional<Version> parse_version(std::string_view text);

bool is_valid_segment(std::string_view segment);
// Letters, digits and "_" (x86_64, aarch64), at most 32.
bool is_valid_arch(std::string_view arch);

struct Release {
    std::string version;  // the folder's name
    std::string notes;
    std::optional<std::string> pub_date;
    std::string file_name;
    std::filesystem::path package;
    std::string signature_text;  // the .minisig file as it stands
};

// The newest well-formed release for the segment and architecture, if any.
std::optional<Release> newest_release(const std::filesystem::path& root, std::string_view segment,
                                      std::string_view arch);

// The one release in that folder, when it is well formed and names `file_name`.
std::optional<Release> find_release(const std::filesystem::path& root, std::string_view segment,
                                    std::string_view arch, std::string_view version, std::string_view file_name);

// Path under which a package is served, relative to the public URL.
std::string package_path(std::string_view segment, std::string_view arch, const Release& release);

// The update offer exactly as the program reads it.
nlohmann::ordered_json manifest_json(const Release& release, std::string_view segment, std::string_view arch,
                                     std::string_view public_url);

// The newest offer per segment and architecture, scanned at most once per
// `rescan` period: a release added to the folder is offered within that time.
class UpdateOffers {
public:
    struct Offer {
        Version version;
        std::string manifest;  // the JSON text
    };

    UpdateOffers(std::filesystem::path root, std::string public_url, std::chrono::milliseconds rescan)
        : root_(std::move(root)), public_url_(std::move(public_url)), rescan_(rescan) {}

    // Nothing when the folder holds no well-formed release for them.
    std::shared_ptr<const Offer> newest(const std::string& segment, const std::string& arch);

private:
    struct Entry {
        std::chrono::steady_clock::time_point scanned;
        std::shared_ptr<const Offer> offer;
    };
    std::filesystem::path root_;
    std::string public_url_;
    std::chrono::milliseconds rescan_;
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Entry> entries_;
};

}  // namespace server
