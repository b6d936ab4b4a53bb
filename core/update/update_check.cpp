/*
 * Builds the request address from the install kind, the architecture and the running version, and
 * turns the server's answer into a stored offer, no offer or an error. The update thread's turn
 * runs that check, sends the page an event, then uses a database setting to notify once per
 * version. The pending slot changes only on a 204 or a complete offer; an error leaves the earlier
 * offer in place.
 */
#include "core/update/update_check.h"

#include <sys/utsname.h>

#include "core/db/settings.h"
#include "core/i18n/language.h"
#include "core/lib/executable.h"
#include "core/net/http_client.h"
#include "core/update/manifest.h"

namespace remdex {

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
    // An installer copy of version 1.4.0 on x86_64 asks for ".../update/linux/x86_64/1.4.0".
    request.url = server_base_url(config) + "/api/apps/remdex/update/" + segment + "/" + arch + "/" + config.version;
    auto response = shared_http_client().send(request);
    if (!response) return std::unexpected(response.error().message());

    // Settled before the manifest is read, because a 204 answer carries no body.
    if (response->status == 204) {
        pending_update_slot().clear();
        return std::optional<UpdateInfo>();
    }

    auto manifest = read_manifest(response->body);
    if (!manifest) return std::unexpected(manifest.error());
    // The manifest joins the same two parts with a hyphen, as in "linux-portable-aarch64".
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
    // Sent at each turn that finds an offer, even for a version already notified.
    state.platform().emit_event("update-available", to_json(info));

    {
        // The guard's block ends before the notification, so the database is not held locked while
        // the platform shows it.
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
