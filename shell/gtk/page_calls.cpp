#include "shell/gtk/page_calls.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "core/app/command_table.h"
#include "core/app/dispatcher.h"
#include "core/db/snapshot_commands.h"
#include "shell/gtk/main_thread.h"

namespace remdex::gtk {
namespace {

using ordered_json = nlohmann::ordered_json;
using Done = std::function<void(std::string)>;

template <typename Json>
std::string json_text(const Json& value) {
    // Non-ASCII escaped: the text can go straight into a script; bad UTF-8 cannot throw.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// {"ok": …} or {"error": …}, written around the result rather than copying it into a tree.
std::string envelope(const CommandResult& result) {
    if (result) return "{\"ok\":" + json_text(*result) + "}";
    return "{\"error\":" + json_text(ordered_json(result.error())) + "}";
}

std::string text_member(const nlohmann::json& message, const char* name) {
    auto found = message.find(name);
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool answer_snapshot(AppState& state, const nlohmann::json& args, const Done& done) {
    // Every start and reload of the page asks for it: its text is written directly, the same
    // text as the table's command would give, without the tree in between.
    const Command* command = find_command("get_snapshot");
    if (!command || !decode_arguments(*command, args)) return false;
    std::expected<std::string, std::string> text;
    try {
        text = get_snapshot_text(state, JsonOutput::ascii);
    } catch (const std::exception& failure) {
        text = std::unexpected(std::string(failure.what()));
    }
    done(text ? "{\"ok\":" + *text + "}" : envelope(std::unexpected(text.error())));
    return true;
}

}  // namespace

void answer_page_message(AppState& state, WorkerPool& workers, const std::string& text, Done done) {
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) {
        done(envelope(std::unexpected("Message inconnu")));
        return;
    }
    std::string kind = text_member(message, "kind");
    if (kind == "invoke" && message.contains("cmd") && message["cmd"].is_string()) {
        nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
        if (message["cmd"] == "get_snapshot" && answer_snapshot(state, args, done)) return;
        auto shared = std::make_shared<Done>(std::move(done));
        dispatch(state, workers, message["cmd"].get<std::string>(), args, [shared](const CommandResult& result) {
            if (on_main_thread()) {
                (*shared)(envelope(result));
                return;
            }
            post_to_main([shared, text = envelope(result)] { (*shared)(text); });
        });
        return;
    }
    Platform& platform = state.platform();
    if (kind == "openUrl" && message.contains("url") && message["url"].is_string()) {
        auto opened = platform.open_with_default_handler(message["url"].get<std::string>());
        done(envelope(opened ? CommandResult(nullptr) : std::unexpected(opened.error())));
        return;
    }
    if (kind == "autostart") {
        std::string action = text_member(message, "action");
        if (action == "isEnabled") {
            auto enabled = platform.autostart_is_enabled();
            done(envelope(enabled ? CommandResult(*enabled) : std::unexpected(enabled.error())));
            return;
        }
        if (action == "enable" || action == "disable") {
            auto changed = action == "enable" ? platform.autostart_enable() : platform.autostart_disable();
            done(envelope(changed ? CommandResult(nullptr) : std::unexpected(changed.error())));
            return;
        }
    }
    done(envelope(std::unexpected("Message inconnu")));
}

}  // namespace remdex::gtk
