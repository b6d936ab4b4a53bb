#include "core/update/update_check.h"

#include <sys/utsname.h>

#include "core/db/settings.h"
#include "core/i18n/language.h"
#include "core/lib/executable.h"
#include "core/lib/json_fields.h"
#include "core/net/http_client.h"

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

struct Manifest {
    std::string version;
    std::string notes;
    std::optional<std::string> pub_date;
    json platforms;
};

// The strict reader's fault in the words of the manifest's readers elsewhere.
std::string english_description(const json_fields::JsonShapeError& fault, const char* where) {
    if (fault.member().empty()) return std::string("invalid type: ") + where + " must be an object";
    if (fault.missing()) return "missing field `" + fault.member() + "` in " + where;
    return "invalid type: `" + fault.member() + "` must be " +
           (fault.expected() == json_fields::Expected::object ? "an object" : "a string");
}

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
        manifest.notes = optional_text(root, "notes").value_or("");
        manifest.pub_date = optional_text(root, "pub_date");
        manifest.platforms = required_object(root, "platforms");
    } catch (const JsonShapeError& fault) {
        return std::unexpected(json_failure(english_description(fault, "the manifest")));
    }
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

}  // namespace

std::string platform_segment(std::string_view kind) { return kind == "installer" ? "linux" : "linux-portable"; }

std::string machine_architecture() {
    utsname names{};
    if (::uname(&names) != 0) return "x86_64";
    return names.machine;
}

std::expected<std::optional<UpdateInfo>, std::string> check_for_update(AppState& state,
                                                                       const std::filesystem::path& executable) {
    const std::string kind = install_kind(executable);
    const std::string segment = platform_segment(kind);
    const std::string arch = machine_architecture();
    const Config& config = state.config();

    HttpRequest request;
    request.url = server_base_url(config) + "/api/apps/remdex/update/" + segment + "/" + arch + "/" + config.version;
    auto response = shared_http_client().send(request);
    if (!response) return std::unexpected(response.error().message());

    if (response->status == 204) {
        pending_update_slot().clear();
        return std::optional<UpdateInfo>();
    }

    auto manifest = read_manifest(response->body);
    if (!manifest) return std::unexpected(manifest.error());
    auto entry = manifest->platforms.find(segment + "-" + arch);
    if (entry == manifest->platforms.end()) return std::unexpected(std::string(no_target_message));
    // Every entry's shape was checked when the manifest was read.
    const std::string url = (*entry)["url"].get<std::string>();
    const std::string signature = (*entry)["signature"].get<std::string>();

    UpdateInfo info{config.version, manifest->version, manifest->notes, manifest->pub_date, kind};
    pending_update_slot().set(PendingUpdate{info, url, signature});
    return std::optional<UpdateInfo>(std::move(info));
}

void update_thread_turn(AppState& state) {
    auto executable = running_executable();
    update_thread_turn(state, executable ? *executable : std::filesystem::path());
}

void update_thread_turn(AppState& state, const std::filesystem::path& executable) {
    auto found = check_for_update(state, executable);
    if (!found || !*found) return;
    const UpdateInfo& info = **found;
    state.platform().emit_event("update-available", to_json(info));

    {
        auto guard = state.lock_db();
        if (!guard) return;
        if (get_setting(guard->db(), "update_notified") == info.version) return;
        (void)put_setting(guard->db(), "update_notified", info.version);
    }
    // The notification ignores the `notifications` setting: it is shown once per version.
    state.platform().show_notification(translate_fill("Remdex {v} est disponible", {{"v", info.version}}),
                                       translate("Ouvrez Remdex pour découvrir les nouveautés et mettre à jour en un clic."));
}

}  // namespace remdex
