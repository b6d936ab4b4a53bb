/*
 * Turns a folder tree of releases into update offers, and resolves a single requested package to
 * its file. Both paths check the caller's segment and architecture before building a path from
 * them, then meet in load_release, which accepts a version folder as a whole or gives nothing. For
 * offers, newest_release ranks the version folders, manifest_json builds the JSON, and
 * UpdateOffers keeps the resulting text in a map guarded by its mutex. Failures come back as an
 * empty optional or a null pointer, with no reason attached.
 */
#include "server/releases.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "server/text.h"

namespace fs = std::filesystem;

namespace server {

namespace {

// Both limits are checked against the file's size before its content is read into memory.
constexpr std::uintmax_t kMaxSignatureBytes = 4096;
constexpr std::uintmax_t kMaxReleaseJsonBytes = 256 * 1024;

// With no slash allowed and no leading dot, names such as ".." fail, so joining an accepted name
// to a folder gives a direct child of that folder. The characters left also need no escaping in a
// URL.
bool is_valid_file_name(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Gives nothing when the path is missing, is not a regular file, is larger than the limit or
// cannot be opened. An empty file is not a failure: it gives an empty string.
std::optional<std::string> read_small_file(const fs::path& path, std::uintmax_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::optional<Release> load_release(const fs::path& folder, std::string version) {
    auto meta_text = read_small_file(folder / "release.json", kMaxReleaseJsonBytes);
    if (!meta_text) return std::nullopt;
    // The last argument turns exceptions off, so malformed JSON comes back as a discarded value,
    // which the next line tests.
    const auto meta = nlohmann::json::parse(*meta_text, nullptr, false);
    if (meta.is_discarded() || !meta.is_object()) return std::nullopt;

    Release release;
    release.version = std::move(version);
    const auto file = meta.find("file");
    if (file == meta.end() || !file->is_string()) return std::nullopt;
    release.file_name = file->get<std::string>();
    if (!is_valid_file_name(release.file_name)) return std::nullopt;
    // notes and pub_date may be absent, but one of the wrong type rejects the whole release
    // instead of being ignored.
    if (const auto notes = meta.find("notes"); notes != meta.end()) {
        if (!notes->is_string()) return std::nullopt;
        release.notes = notes->get<std::string>();
    }
    if (const auto date = meta.find("pub_date"); date != meta.end()) {
        if (!date->is_string()) return std::nullopt;
        release.pub_date = date->get<std::string>();
    }

    // Joined only after the name has passed is_valid_file_name; the path must not be built from
    // the raw JSON value.
    release.package = folder / release.file_name;
    std::error_code ec;
    if (!fs::is_regular_file(release.package, ec)) return std::nullopt;
    auto signature = read_small_file(folder / (release.file_name + ".minisig"), kMaxSignatureBytes);
    if (!signature || !is_valid_utf8(*signature)) return std::nullopt;
    release.signature_text = std::move(*signature);
    return release;
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
    const std::size_t n = std::max(parts.size(), other.parts.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = i < parts.size() ? parts[i] : 0;
        const std::uint32_t b = i < other.parts.size() ? other.parts[i] : 0;
        if (a != b) return a <=> b;
    }
    return std::strong_ordering::equal;
}

std::optional<Version> parse_version(std::string_view text) {
    Version version;
    std::size_t start = 0;
    while (true) {
        // On the last part find gives npos, and min turns that into the end of the text, so the
        // last part needs no case of its own.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view part = text.substr(start, dot - start);
        // Nine digits reach at most 999999999, which fits in 32 bits. The empty test refuses "",
        // "1..2" and "1.4.": in the last, start equals the text's size after the second dot and
        // the part is empty.
        if (part.empty() || part.size() > 9) return std::nullopt;
        std::uint32_t value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars stops at the first character that is not a digit, so comparing end with the
        // part's end refuses "4a".
        if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
        version.parts.push_back(value);
        if (version.parts.size() > 8) return std::nullopt;
        if (dot == text.size()) break;
        start = dot + 1;
    }
    return version;
}

bool is_valid_segment(std::string_view segment) { return segment == "linux" || segment == "linux-portable"; }

bool is_valid_arch(std::string_view arch) {
    if (arch.empty() || arch.size() > 32) return false;
    for (char c : arch) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<Release> newest_release(const fs::path& root, std::string_view segment, std::string_view arch) {
    // These checks must come before the path is joined, because segment and arch become folder
    // names in it.
    if (root.empty() || !is_valid_segment(segment) || !is_valid_arch(arch)) return std::nullopt;
    const fs::path folder = root / segment / arch;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;

    // The folder's name is kept beside the parsed version because the numbers cannot give it back:
    // 1.4 and 1.4.0 are equal as versions but are different folders.
    std::vector<std::pair<Version, std::string>> candidates;
    for (const auto& entry : it) {
        if (!entry.is_directory(ec)) continue;
        std::string name = entry.path().filename().string();
        if (auto version = parse_version(name)) candidates.emplace_back(std::move(*version), std::move(name));
    }
    // Newest first; a broken newest release falls back to the one before it.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Release files are read here, one candidate at a time, and the loop ends at the first that
    // loads, so older folders are normally not opened.
    for (auto& [version, name] : candidates)
        if (auto release = load_release(folder / name, name)) return release;
    return std::nullopt;
}

std::optional<Release> find_release(const fs::path& root, std::string_view segment, std::string_view arch,
                                    std::string_view version, std::string_view file_name) {
    // A version that parses holds just digits and single dots between them, so it cannot be ".."
    // or contain a slash.
    if (root.empty() || !is_valid_segment(segment) || !is_valid_arch(arch) || !parse_version(version) ||
        !is_valid_file_name(file_name))
        return std::nullopt;
    auto release = load_release(root / segment / arch / version, std::string(version));
    // The requested name must be the one release.json gives, so the other files in the folder,
    // such as the signature, cannot be fetched by naming them.
    if (!release || release->file_name != file_name) return std::nullopt;
    return release;
}

// The parts follow the order of the folders on disk and are joined without escaping, which relies
// on them having passed the validators above.
std::string package_path(std::string_view segment, std::string_view arch, const Release& release) {
    std::string path = "/api/apps/remdex/download/";
    path.append(segment).append("/").append(arch).append("/");
    path.append(release.version).append("/").append(release.file_name);
    return path;
}

// The ordered JSON type writes keys in the order they are added here. The platform key joins
// segment and architecture, for example "linux-portable-aarch64".
nlohmann::ordered_json manifest_json(const Release& release, std::string_view segment, std::string_view arch,
                                     std::string_view public_url) {
    nlohmann::ordered_json target;
    target["url"] = std::string(public_url) + package_path(segment, arch, release);
    target["signature"] = base64_encode(release.signature_text);

    nlohmann::ordered_json manifest;
    manifest["version"] = release.version;
    manifest["notes"] = release.notes;
    if (release.pub_date) manifest["pub_date"] = *release.pub_date;
    manifest["platforms"] = nlohmann::ordered_json::object();
    manifest["platforms"][std::string(segment) + "-" + std::string(arch)] = std::move(target);
    return manifest;
}

// The returned pointer shares ownership, so a caller may go on using an offer after a later scan
// has replaced it in the map.
std::shared_ptr<const UpdateOffers::Offer> UpdateOffers::newest(const std::string& segment, const std::string& arch) {
    const auto now = std::chrono::steady_clock::now();
    const auto key = std::make_pair(segment, arch);
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        // The stored offer may be null: an existing folder without a usable release is remembered
        // too, and is not scanned again until the period has passed.
        if (it != entries_.end() && now - it->second.scanned < rescan_) return it->second.offer;
    }
    // Scanned outside the lock; two requests may scan at once, both find the same.
    std::shared_ptr<const Offer> offer;
    // Dereferencing parse_version's result holds because newest_release picks only folders whose
    // names have already parsed.
    if (auto release = newest_release(root_, segment, arch))
        offer = std::make_shared<const Offer>(
            Offer{*parse_version(release->version), manifest_json(*release, segment, arch, public_url_).dump()});
    // Only folders that exist are remembered, so made-up names cannot grow the map.
    std::error_code ec;
    if (!offer && !fs::is_directory(root_ / segment / arch, ec)) return offer;
    std::lock_guard lock(mutex_);
    entries_[key] = Entry{now, offer};
    return offer;
}

}  // namespace server
