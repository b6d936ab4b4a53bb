#include "core/update/update_check.h"

#include <sys/utsname.h>

#include "core/db/settings.h"
#include "core/i18n/language.h"
#include "core/lib/executable.h"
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

struct Target {
    std::string url;
    std::string signature;
};

struct Manifest {
    std::string version;
    std::string notes;
    std::optional<std::string> pub_date;
    json platforms;
};

std::expected<std::string, std::string> required_text(const json& object, const char* name, const char* where) {
    auto found = object.find(name);
    if (found == object.end()) return std::unexpected(std::string("missing field `") + name + "` in " + where);
    if (!found->is_string()) return std::unexpected(std::string("invalid type: `") + name + "` must be a string");
    return found->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_text(const json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return std::unexpected(std::string("invalid type: `") + name + "` must be a string");
    return std::optional<std::string>(found->get<std::string>());
}

std::expected<Target, std::string> read_target(const json& value) {
    if (!value.is_object()) return std::unexpected(std::string("invalid type: a platform entry must be an object"));
    auto url = required_text(value, "url", "a platform entry");
    if (!url) return std::unexpected(url.error());
    auto signature = required_text(value, "signature", "a platform entry");
    if (!signature) return std::unexpected(signature.error());
    return Target{*url, *signature};
}

std::expected<Manifest, std::string> read_manifest(const std::string& body) {
    json root;
    try {
        root = json::parse(body);
    } catch (const json::exception& error) {
        return std::unexpected(json_failure(reader_description(error)));
    }
    if (!root.is_object()) return std::unexpected(json_failure("invalid type: the manifest must be an object"));
    Manifest manifest;
    auto version = required_text(root, "version", "the manifest");
    if (!version) return std::unexpected(json_failure(version.error()));
    manifest.version = *version;
    auto notes = optional_text(root, "notes");
    if (!notes) return std::unexpected(json_failure(notes.error()));
    manifest.notes = notes->value_or("");
    auto date = optional_text(root, "pub_date");
    if (!date) return std::unexpected(json_failure(date.error()));
    manifest.pub_date = *date;
    auto platforms = root.find("platforms");
    if (platforms == root.end()) return std::unexpected(json_failure("missing field `platforms` in the manifest"));
    if (!platforms->is_object()) return std::unexpected(json_failure("invalid type: `platforms` must be an object"));
    for (const auto& [key, value] : platforms->items()) {
        if (auto target = read_target(value); !target) return std::unexpected(json_failure(target.error()));
    }
    manifest.platforms = *platforms;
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
    auto target = read_target(*entry);
    if (!target) return std::unexpected(json_failure(target.error()));

    UpdateInfo info{config.version, manifest->version, manifest->notes, manifest->pub_date, kind};
    pending_update_slot().set(PendingUpdate{info, target->url, target->signature});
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
