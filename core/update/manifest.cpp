/*
 * Parses the update server's JSON and checks its shape in order: syntax, the root's members, then
 * the platform entries. Shape faults travel as exceptions up to read_manifest, which turns them
 * and parse errors into texts with a common prefix and stops at the first one.
 */
#include "core/update/manifest.h"

#include "core/lib/json_fields.h"

namespace remdex {
namespace {

using nlohmann::json;

constexpr const char* json_failure_prefix = "Failed to read JSON: ";

std::string json_failure(const std::string& description) { return json_failure_prefix + description; }

// nlohmann prefixes its messages with "[json.exception.…] "; the rest is the description.
std::string reader_description(const std::exception& error) {
    std::string text = error.what();
    if (text.starts_with("[json.exception.")) {
        auto end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

// The strict reader's fault in the words of the manifest's readers elsewhere.
std::string english_description(const json_fields::JsonShapeError& fault, const char* where) {
    // A fault without a member name concerns the object itself: a body of [] gives "invalid type:
    // the manifest must be an object".
    if (fault.member().empty()) return std::string("invalid type: ") + where + " must be an object";
    if (fault.missing()) return "missing field `" + fault.member() + "` in " + where;
    return "invalid type: `" + fault.member() + "` must be " +
           (fault.expected() == json_fields::Expected::object ? "an object" : "a string");
}

}  // namespace

std::expected<Manifest, std::string> read_manifest(const std::string& body) {
    using namespace json_fields;
    json root;
    try {
        root = json::parse(body);
    } catch (const json::exception& error) {
        return std::unexpected(json_failure(reader_description(error)));
    }
    Manifest manifest;
    try {
        if (!root.is_object()) throw JsonShapeError();
        manifest.version = required_text(root, "version");
        // Absent notes become an empty text, while an absent pub_date stays an empty optional.
        manifest.notes = optional_text(root, "notes").value_or("");
        manifest.pub_date = optional_text(root, "pub_date");
        manifest.platforms = required_object(root, "platforms");
    } catch (const JsonShapeError& fault) {
        return std::unexpected(json_failure(english_description(fault, "the manifest")));
    }
    // Entries for other platforms are checked too, so one malformed entry rejects the whole
    // manifest. The texts read here are dropped; callers take them from the JSON in platforms.
    for (const auto& [key, value] : manifest.platforms.items()) {
        try {
            if (!value.is_object()) throw JsonShapeError();
            (void)required_text(value, "url");
            (void)required_text(value, "signature");
        } catch (const JsonShapeError& fault) {
            return std::unexpected(json_failure(english_description(fault, "a platform entry")));
        }
    }
    return manifest;
}

}  // namespace remdex
