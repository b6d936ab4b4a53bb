#include "core/app/setting_commands.h"

#include "core/db/settings.h"
#include "core/i18n/language.h"
#include "core/tray/tray.h"

namespace remdex {

CommandResult command_set_setting(AppState& state, const Args& args) {
    std::string key = args.text("key");
    std::string value = args.text("value");
    {
        auto guard = state.lock_db();
        if (!guard) return std::unexpected(guard.error());
        if (auto stored = put_setting(guard->db(), key, value); !stored) return std::unexpected(stored.error());
    }
    // Side effects run after the lock is released and never change the answer.
    if (key == "lang") {
        set_language(value);
        apply_language_to_tray(state);
    }
    return ordered_json(nullptr);
}

}  // namespace remdex
